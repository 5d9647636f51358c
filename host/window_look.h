// The window's picture on SDL's renderer (a GPU's, or SDL's own software
// one when SDL_RENDER_DRIVER names it), sharp or with the VGA monitor's
// look, drawn with textures and blend modes only (no shader):
//
//   sharp: the picture's texture drawn nearest into a target a whole number
//     of times its size (at least the output's), then that drawn into the
//     window with linear filtering: each source row and column keeps its
//     size, with at most one blended row or column at its edge.
//   crt: the sharp picture P at the output size, times the beams. The beams
//     of host/crt.h (the same profiles, centred on the same 400 lines) are
//     fitted row by row as P * M(y) + P^2 * B(y) in the display's levels
//     (exact for a flat field; the beam's growth with the line's brightness
//     is the P^2 term): M and B are one-column textures stretched across,
//     and the products are blend modes (modulate, add, subtract where the
//     renderer has it). The grille is a one-row texture, modulated; the
//     horizontal softness is the linear filtering's, from a picture two dots
//     to a source pixel across. Where lines of different colours meet, the
//     processor's look (each beam its own width) differs a little.
//
// Used by the window (host/window.h) for each picture it draws through a
// renderer. Where the renderer has no render targets, draw() says so and the
// window draws the picture plain (nearest).
#pragma once
#include <vector>

#include "host/picture.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

namespace host {

class RendererLook {
 public:
  explicit RendererLook(SDL_Renderer* renderer);
  ~RendererLook();
  RendererLook(const RendererLook&) = delete;
  RendererLook& operator=(const RendererLook&) = delete;

  // Draws `source` (sw x sh, the machine's picture) into the renderer's back
  // buffer, black but for dst, where the picture goes sharp (look kPlain) or
  // with the look. False where the renderer cannot (the back buffer is the
  // caller's again).
  bool draw(SDL_Texture* source, int sw, int sh, const SDL_Rect& dst, Look look);

  // The fit of one output row: the picture's level P (0 to 1) shown as
  // P * m + P^2 * b. For an output dh rows tall of a picture sh rows tall.
  struct RowFit {
    double m, b;
  };
  static std::vector<RowFit> fitRows(int sh, int dh);

 private:
  // A render target of w x h, made again when its size changes.
  SDL_Texture* target(SDL_Texture*& texture, int& tw, int& th, int w, int h);
  // The picture a whole number of times over, ready to be drawn smooth
  // (soft: as soft across as the monitor's look).
  SDL_Texture* upscale(SDL_Texture* source, int sw, int sh, int dw, int dh, bool soft);
  bool makeBeams(int sh, int dw, int dh, bool grille);

  SDL_Renderer* renderer_;
  SDL_Texture* upscaled_ = nullptr;  // the picture a whole number of times over
  SDL_Texture* picture_ = nullptr;   // the sharp picture at the output size
  SDL_Texture* out_ = nullptr;       // the look's sum
  SDL_Texture* square_ = nullptr;    // P^2 times B
  int up_w_ = 0, up_h_ = 0, pic_w_ = 0, pic_h_ = 0, out_w_ = 0, out_h_ = 0, sq_w_ = 0, sq_h_ = 0;
  // The beams' textures for one size: M, B's positive and negative parts,
  // the grille.
  SDL_Texture *m_ = nullptr, *b_plus_ = nullptr, *b_minus_ = nullptr, *grille_ = nullptr;
  int beams_sh_ = 0, beams_w_ = 0, beams_h_ = 0;
  bool beams_grille_ = false, have_minus_ = false;
  bool can_subtract_ = true;
};

}  // namespace host
