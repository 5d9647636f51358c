// The window front-end: an SDL2 window showing the machine's frames at a 4:3
// picture aspect (the largest whole scale that fits), and host keys turned
// into PC scan codes.
// Pictures go through SDL's accelerated renderer when there is a GPU, else
// (no graphics device, no renderer, or OpenGL drawn by the processor) they
// are scaled here into the window's surface, in each row only the part that
// changed.
// The only place SDL appears (with host/sdl_audio.h, the sound device). Used
// by hostMain when --headless is not given.
//
// Keys the host keeps for itself (never passed to the PC):
//   Ctrl+F5        screenshot (the host saves the frame and the window's picture)
//   Pause          pause / resume
//   Tab            held: the machine runs as fast as it can
//   F11, Alt+Enter fullscreen on / off
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "machine/keyboard.h"
#include "machine/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Rect;

namespace host {

// What the user asked of the host since the last pump().
struct WindowEvents {
  bool closed = false;      // the window was closed
  bool screenshot = false;  // Ctrl+F5
  bool pause = false;       // Pause was pressed (toggles)
};

// The columns x0..x1 of a picture row that changed (x0 > x1: none).
struct RowSpan {
  int16_t x0 = 1, x1 = 0;
};
// Whether rows a and b (n pixels) differ, and where: the first and last
// pixel that differ. Used by the window's surface path for every row of
// every picture it shows.
template <typename T>
bool changedSpan(const T* a, const T* b, int n, RowSpan& span);

class Window {
 public:
  Window();
  ~Window();
  // Opens the window; false, with the reason, when none can be opened: no
  // display named in the environment, or SDL refuses one. Where
  // SDL_VIDEODRIVER names no driver, SDL is given only the drivers whose
  // display the environment names (x11 for DISPLAY, wayland for
  // WAYLAND_DISPLAY), so that nothing probes for a display that is not there
  // (or writes to the terminal about it).
  bool open(const std::string& title, bool fullscreen, int scale, Present present, std::string& error);
  // Every machine frame, as the machine shows it. kNewest draws it at once;
  // kBlend draws, for the last display refresh before it, the blend of it
  // and the frame before (weighted by where the refresh falls between them).
  void present(const machine::Frame& frame);
  // Draws the newest frame whole (after a seek, and while paused).
  void redraw();
  // Passes the PC's keys to the keyboard (none when keyboard is null: they
  // are dropped) and gathers the host's own.
  WindowEvents pump(machine::Keyboard* keyboard);
  // Whether Tab is held down.
  bool fastHeld() const { return fast_held_; }
  bool isOpen() const { return window_ != nullptr; }
  // The picture as the window shows it now: width x height RGB.
  bool readPicture(std::vector<uint8_t>& rgb, int& width, int& height);
  // Wall nanoseconds between two display refreshes (the host shows at most
  // one picture a refresh).
  int64_t refreshWallNs() const { return int64_t(refresh_ns_); }
  // Which way pictures reach the screen: "renderer" (SDL's accelerated
  // renderer, the GPU scales) or "surface" (scaled here into the window's
  // own surface: where the only renderer is OpenGL drawn by the processor).
  const char* path() const { return renderer_ ? "renderer" : "surface"; }

 private:
  void toggleFullscreen();
  void upload(const uint8_t* rgb, int w, int h);
  void draw();
  // The surface path: the picture as 0x00RRGGBB pixels in px_, then drawn
  // scaled into the window surface where it differs from the picture shown
  // (shown_px_).
  void toPixels(const uint8_t* rgb, int w, int h);
  bool showPixels();
  // A mode 13h frame (kNewest): only what differs from the frame shown is
  // converted and drawn.
  bool showIndexed(const machine::Frame& frame);
  // Draws the spans_ of shown_px_ that changed (whole: all of it and the
  // border) and marks them drawn.
  bool drawShown(bool whole);
  // Where the picture goes in an out_w x out_h window (4:3, whole steps of
  // 320 x 240 when it fits).
  static void placePicture(int out_w, int out_h, int& x, int& y, int& w, int& h);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  // The surface path's new and shown pictures, and the mapping of window
  // columns to picture columns, remade when the window's size changes.
  std::vector<uint32_t> px_, shown_px_;
  std::vector<uint8_t> shown_idx_;  // the palette indices behind shown_px_ (when indexed_shown_)
  std::array<uint8_t, 768> shown_dac_{};
  bool indexed_shown_ = false;
  int px_w_ = 0, px_h_ = 0, shown_px_w_ = 0, shown_px_h_ = 0, cleared_w_ = 0, cleared_h_ = 0;
  std::vector<int> column_of_;
  int columns_for_w_ = 0, columns_dst_w_ = 0;
  std::vector<uint32_t> scaled_;
  std::vector<RowSpan> spans_;  // per picture row: what changed since it was drawn
  static constexpr size_t kMaxBands = 16;
  std::vector<SDL_Rect> bands_;
  bool fullscreen_ = false;
  bool fast_held_ = false;
  Present present_ = Present::kNewest;
  // The two newest frames as RGB (kBlend), their times, and the virtual time
  // of the next display refresh.
  std::vector<uint8_t> rgb_, prev_rgb_, blend_;
  int rgb_w_ = 0, prev_w_ = 0;
  machine::ns_t rgb_ns_ = 0, prev_ns_ = 0, next_refresh_ns_ = 0, refresh_ns_ = 0;
};

}  // namespace host
