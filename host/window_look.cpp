/*
 * Draws a picture through an SDL renderer, scaled either smoothly or with a CRT's scan line beams
 * and an optional grille. The draw call first enlarges the source by whole steps into a target
 * texture, whose linear filtering then does the final fit. For the beams, each output row's
 * response to a picture level P is approximated as m P + b P^2, so that plain multiply, add and
 * subtract blends can compute it. The fitted factors live in textures one pixel wide, kept until
 * the sizes or the grille choice change. The result is left on the back buffer, and presenting it
 * is up to the caller.
 */
#include "host/window_look.h"

#include "host/sdl_library.h"

#include <algorithm>
#include <cmath>

#include "host/crt.h"

namespace host {

RendererLook::RendererLook(SDL_Renderer* renderer) : renderer_(renderer) {}

// The textures belong to this object but the renderer does not. SDL frees a renderer's textures
// along with it, so this object must be destroyed before the renderer is.
RendererLook::~RendererLook() {
  for (SDL_Texture* t : {upscaled_, picture_, out_, square_, m_, b_plus_, b_minus_, grille_})
    if (t) SDL_DestroyTexture(t);
}

// Reuses the texture while its size matches, otherwise replaces it. A new target's contents are
// undefined, so callers must cover it entirely before reading from it. On failure the stored size
// becomes 0 x 0 and null is returned.
SDL_Texture* RendererLook::target(SDL_Texture*& texture, int& tw, int& th, int w, int h) {
  if (texture && tw == w && th == h) return texture;
  if (texture) SDL_DestroyTexture(texture);
  texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  tw = texture ? w : 0;
  th = texture ? h : 0;
  return texture;
}

std::vector<RendererLook::RowFit> RendererLook::fitRows(int sh, int dh) {
  const int lines = CrtLook::linesOf(sh);
  const double rows_per_line = double(dh) / lines;
  std::vector<RowFit> fits(static_cast<size_t>(dh));
  constexpr int kLevels = 33;
  for (int y = 0; y < dh; ++y) {
    // The lines near enough to light this row.
    const int i0 = std::max(0, int(std::floor((y + 0.5) / rows_per_line)) - 3);
    const int i1 = std::min(lines - 1, i0 + 7);
    // Least squares of E(P) = m P + b P^2 over the levels.
    double spp = 0, sppp = 0, spppp = 0, sep = 0, sepp = 0;
    // Level 0 is left out because it adds nothing to the sums: the model has no constant term, so
    // black stays black.
    for (int k = 1; k < kLevels; ++k) {
      const double p = double(k) / (kLevels - 1), light = CrtLook::lightOf(p * 255);
      double q = 0;
      for (int i = i0; i <= i1; ++i) q += CrtLook::beamProfile(CrtLook::lineCentre(i, lines, dh) - (y + 0.5), rows_per_line, light);
      const double e = CrtLook::componentOf(light * q) / 255;
      spp += p * p, sppp += p * p * p, spppp += p * p * p * p;
      sep += e * p, sepp += e * p * p;
    }
    // Solves the two normal equations by Cramer's rule. The determinant is positive because the 32
    // levels differ.
    const double det = spp * spppp - sppp * sppp;
    fits[size_t(y)] = {(sep * spppp - sepp * sppp) / det, (spp * sepp - sppp * sep) / det};
  }
  return fits;
}

// The fit costs up to 8 lines times 32 levels for each row, so it is redone only when a size or
// the grille choice changes. Without a grille, grille_ stays null, which is how draw knows to skip
// that pass.
bool RendererLook::makeBeams(int sh, int dw, int dh, bool grille) {
  if (m_ && beams_sh_ == sh && beams_w_ == dw && beams_h_ == dh && beams_grille_ == grille) return true;
  for (SDL_Texture** t : {&m_, &b_plus_, &b_minus_, &grille_})
    if (*t) SDL_DestroyTexture(*t), *t = nullptr;
  beams_sh_ = sh, beams_w_ = dw, beams_h_ = dh, beams_grille_ = grille;
  const std::vector<RowFit> fits = fitRows(sh, dh);
  auto column = [&](auto value) {
    std::vector<uint32_t> px(static_cast<size_t>(dh));
    for (int y = 0; y < dh; ++y) {
      // A channel holds only 0 to 1, hence the clamp and the split of b into two textures by sign.
      // A factor of 0.5 becomes 128, the pixel 0xFF808080.
      const uint32_t v = uint32_t(std::lround(std::clamp(value(fits[size_t(y)]), 0.0, 1.0) * 255));
      px[size_t(y)] = 0xFF000000u | v << 16 | v << 8 | v;
    }
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, dh);
    if (t) SDL_UpdateTexture(t, nullptr, px.data(), 4);
    return t;
  };
  m_ = column([](const RowFit& f) { return f.m; });
  b_plus_ = column([](const RowFit& f) { return std::max(f.b, 0.0); });
  b_minus_ = column([](const RowFit& f) { return std::max(-f.b, 0.0); });
  // A negative b smaller than half a level rounds to zero in the texture, so the subtraction can
  // be skipped when no row exceeds that.
  have_minus_ = std::any_of(fits.begin(), fits.end(), [](const RowFit& f) { return f.b < -0.5 / 255; });
  if (grille) {
    std::vector<uint32_t> px(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x) {
      uint32_t v = 0xFF000000u;
      // The grille takes light; here it modulates the display's levels.
      for (int c = 0; c < 3; ++c)
        v |= uint32_t(std::lround(CrtLook::componentOf(CrtLook::grilleShare(x, c)))) << (16 - 8 * c);
      px[size_t(x)] = v;
    }
    grille_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, dw, 1);
    if (grille_) SDL_UpdateTexture(grille_, nullptr, px.data(), dw * 4);
  }
  return m_ && b_plus_ && b_minus_ && (!grille || grille_);
}

SDL_Texture* RendererLook::upscale(SDL_Texture* source, int sw, int sh, int dw, int dh, bool soft) {
  // The whole upscale to at least the output's size, drawn nearest; drawn
  // with linear filtering, it makes the smooth fit. For the monitor's look
  // (soft) the upscale across is the one whose linear filtering spreads an
  // edge about as far as the look's softness does (two dots, host/crt.h):
  // twice for mode 13h's double-width pixels, once for text.
  const int dots = sw < 400 ? sw * 2 : sw;
  // Rounds up, so the later linear step never has to enlarge a plain picture: 320 x 200 shown at
  // 960 x 720 gives steps of 3 and 4, an upscale of 960 x 800.
  const int kx = soft ? std::max(1, dots / sw) : std::max(1, (dw + sw - 1) / sw), ky = std::max(1, (dh + sh - 1) / sh);
  SDL_Texture* up = target(upscaled_, up_w_, up_h_, sw * kx, sh * ky);
  // The render target stays on the upscale texture, on failure too, so the caller must set it
  // again.
  if (!up || SDL_SetRenderTarget(renderer_, up) != 0) return nullptr;
  SDL_SetTextureScaleMode(source, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
  if (SDL_RenderCopy(renderer_, source, nullptr, nullptr) != 0) return nullptr;
  SDL_SetTextureScaleMode(up, SDL_ScaleModeLinear);
  SDL_SetTextureBlendMode(up, SDL_BLENDMODE_NONE);
  return up;
}

// Returns false when the renderer lacks target textures or a needed texture can't be made. Past
// the first check, each exit puts the render target back to the window.
bool RendererLook::draw(SDL_Texture* source, int sw, int sh, const SDL_Rect& dst, Look look) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) != 0 || !(info.flags & SDL_RENDERER_TARGETTEXTURE)) return false;
  const int dw = dst.w, dh = dst.h;
  // The back buffer last: black, and the picture on it.
  auto show = [&](SDL_Texture* picture) {
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    return SDL_RenderCopy(renderer_, picture, nullptr, &dst) == 0;
  };
  const bool beams = look != Look::kPlain && CrtLook::showsBeams(sh, dh);
  SDL_Texture* up = upscale(source, sw, sh, dw, dh, beams);
  if (!up) {
    SDL_SetRenderTarget(renderer_, nullptr);
    return false;
  }
  if (!beams) return show(up);

  SDL_Texture* picture = target(picture_, pic_w_, pic_h_, dw, dh);
  SDL_Texture* out = target(out_, out_w_, out_h_, dw, dh);
  SDL_Texture* square = target(square_, sq_w_, sq_h_, dw, dh);
  if (!picture || !out || !square || !makeBeams(sh, dw, dh, look == Look::kCrtGrille)) {
    SDL_SetRenderTarget(renderer_, nullptr);
    return false;
  }
  // This copy does the linear filtering, giving P at output size, one pixel for each pixel of the
  // factor textures.
  SDL_SetRenderTarget(renderer_, picture);
  SDL_RenderCopy(renderer_, up, nullptr, nullptr);
  auto copy = [&](SDL_Texture* t, SDL_BlendMode mode) {
    return SDL_SetTextureBlendMode(t, mode) == 0 && SDL_RenderCopy(renderer_, t, nullptr, nullptr) == 0;
  };
  // P^2 times a row factor, into `square`.
  auto squared = [&](SDL_Texture* factor) {
    // Multiplies in three passes: a factor of 0.5 and P of 0.8 give 0.5 x 0.8 x 0.8 = 0.32. It
    // leaves square as the render target, so out must be selected again afterwards.
    SDL_SetRenderTarget(renderer_, square);
    copy(factor, SDL_BLENDMODE_NONE);
    copy(picture, SDL_BLENDMODE_MOD);
    copy(picture, SDL_BLENDMODE_MOD);
  };
  // out = P M + P^2 B+ - P^2 B-
  SDL_SetRenderTarget(renderer_, out);
  copy(m_, SDL_BLENDMODE_NONE);
  copy(picture, SDL_BLENDMODE_MOD);
  squared(b_plus_);
  SDL_SetRenderTarget(renderer_, out);
  // Must happen before the B- pass, which overwrites square.
  copy(square, SDL_BLENDMODE_ADD);
  if (have_minus_ && can_subtract_) {
    // Quirk: SDL's own software renderer has no subtraction; there the
    // brightest rows keep the little B- would take.
    const SDL_BlendMode subtract =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_REV_SUBTRACT,
                                   SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    // A refused blend mode is remembered, so later pictures don't try it again.
    if (SDL_SetTextureBlendMode(square, subtract) != 0) {
      can_subtract_ = false;
    } else {
      squared(b_minus_);
      SDL_SetRenderTarget(renderer_, out);
      copy(square, subtract);
    }
  }
  // The grille is one row high and is stretched down the whole picture.
  if (grille_) copy(grille_, SDL_BLENDMODE_MOD);
  SDL_SetTextureBlendMode(out, SDL_BLENDMODE_NONE);
  return show(out);
}

}  // namespace host
