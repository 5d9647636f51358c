#include "host/window.h"

#include "host/sdl_library.h"

#include "host/window_look.h"
#include "machine/romdata.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

namespace {

// Whether the renderer's drawing is done by the processor after all: SDL
// counts OpenGL as accelerated, but Mesa's software rasterizers (what a
// display without a GPU, such as Xvfb, offers) scale every picture on the
// CPU at many times the cost of scaling it into the window surface here.
bool drawnByProcessor(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return std::strcmp(info.name, "software") == 0;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  const unsigned kGlRenderer = 0x1F01;
  const char* name = reinterpret_cast<const char*>(get_string(kGlRenderer));
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// Whether the machine has a graphics device a GL driver could draw on: a DRM
// node (Mesa's drivers, and NVIDIA's open one) or NVIDIA's own device. With
// none, every renderer SDL offers draws on the processor, so none is tried:
// asking one would load the GL driver (tens of megabytes) only to learn it.
bool haveGraphicsDevice() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", ec);
}

const char* envOrNull(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// A palette as 0x00RRGGBB pixels.
void pixelsOfDac(const std::array<uint8_t, 768>& dac, uint32_t lut[256]) {
  for (size_t i = 0; i < 256; ++i)
    lut[i] = uint32_t(machine::dacTo8(dac[i * 3])) << 16 | uint32_t(machine::dacTo8(dac[i * 3 + 1])) << 8 |
             machine::dacTo8(dac[i * 3 + 2]);
}

#if defined(__SSE2__)
// The pixels of two rows mixed four at a time: each pixel's bytes widened to
// 16-bit lanes, eight lanes of a and of b at once through mix8, and packed
// back. Returns how many of the n pixels it did (the rest are left to the
// caller's plain loop).
template <class Mix8>
size_t mixFourAtATime(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n, Mix8 mix8) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i lo = mix8(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = mix8(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  return i;
}
#endif

// n pixels of two pictures blended, b's with weight wb (1 .. 255 of 256) and
// a's with the rest: each byte (a * (256 - wb) + b * wb + 128) / 256 rounded
// down, as two RGB pictures blend channel by channel.
void blendPixels(const uint32_t* a, const uint32_t* b, uint32_t wb, uint32_t* out, size_t n) {
  const uint32_t wa = 256 - wb;
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time, each byte in a 16-bit lane (the sum stays under
  // 65536).
  const __m128i vwa = _mm_set1_epi16(short(wa)), vwb = _mm_set1_epi16(short(wb)), round = _mm_set1_epi16(128);
  auto mix8 = [&](__m128i va, __m128i vb) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(va, vwa), _mm_mullo_epi16(vb, vwb)), round), 8);
  };
  i = mixFourAtATime(a, b, out, n, mix8);
#endif
  for (; i < n; ++i) {
    uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8)
      v |= ((a[i] >> shift & 0xFF) * wa + (b[i] >> shift & 0xFF) * wb + 128) >> 8 << shift;
    out[i] = v;
  }
}

// SDL's video drivers for the displays the environment names, in SDL's own
// order of preference ("" with the reason when it names none). Asked with
// no display, SDL would try Wayland (whose library tells the terminal that
// XDG_RUNTIME_DIR is not set), then a console's DRM device, and then open
// its offscreen driver: a window nobody sees. Wayland's socket name is
// found under XDG_RUNTIME_DIR unless it is a path.
std::string videoDriversFromEnvironment(std::string& why) {
  std::string drivers, display_name, wayland_name;
  if (const char* display = envOrNull("DISPLAY")) {
    drivers = "x11";
    display_name = std::string("DISPLAY=") + display;
  }
  if (const char* wayland = envOrNull("WAYLAND_DISPLAY")) {
    if (wayland[0] == '/' || envOrNull("XDG_RUNTIME_DIR")) {
      drivers += drivers.empty() ? "wayland" : ",wayland";
      wayland_name = std::string("WAYLAND_DISPLAY=") + wayland;
    } else if (drivers.empty()) {
      why = "WAYLAND_DISPLAY is set but XDG_RUNTIME_DIR is not";
      return "";
    }
  }
  if (drivers.empty()) why = "no display";
  else if (!display_name.empty() && !wayland_name.empty()) why = "neither " + display_name + " nor " + wayland_name + " answers";
  else why = display_name + wayland_name + " does not answer";
  return drivers;
}

// Pixels x0..x1 of a row, each k times over and with the surface's alpha
// (opaque), into out's columns k * x0 .. k * x1 + k - 1: a row of a picture
// shown at whole steps across.
void widenRow(const uint32_t* in, int x0, int x1, int k, uint32_t opaque, uint32_t* out) {
  int i = x0;
#if defined(__SSE2__)
  // Four pixels at a time for the window's usual steps.
  const __m128i alpha = _mm_set1_epi32(int(opaque));
  auto load = [&](int at) { return _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)), alpha); };
  auto store = [&](int at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v); };
  if (k == 2) {
    for (; i + 3 <= x1; i += 4) {
      const __m128i v = load(i);
      store(2 * i, _mm_unpacklo_epi32(v, v));
      store(2 * i + 4, _mm_unpackhi_epi32(v, v));
    }
  } else if (k == 3) {
    for (; i + 3 <= x1; i += 4) {
      const __m128i v = load(i);
      store(3 * i, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
      store(3 * i + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
      store(3 * i + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    }
  } else if (k == 4) {
    for (; i + 3 <= x1; i += 4) {
      const __m128i v = load(i);
      store(4 * i, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
      store(4 * i + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
      store(4 * i + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
      store(4 * i + 12, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
  }
#endif
  for (; i <= x1; ++i) std::fill_n(out + size_t(i) * k, k, in[i] | opaque);
}

// The window rows drawn, gathered into bands of consecutive rows, each as
// wide as the widest span drawn in it: what the window is told to send.
// The surface's drawing passes add their rows top to bottom.
class Bands {
 public:
  Bands(std::vector<SDL_Rect>& out, int x, int y) : out_(out), x_(x), y_(y) {}
  // Window rows [r0, r1) drawn over columns [c0, c1).
  void add(int r0, int r1, int c0, int c1) {
    if (r1_ == r0) {
      c0_ = std::min(c0_, c0);
      c1_ = std::max(c1_, c1);
    } else {
      close();
      c0_ = c0, c1_ = c1, r0_ = r0;
    }
    r1_ = r1;
  }
  // A row not drawn ends the band; so does the end of the pass.
  void close() {
    if (r1_ > r0_) out_.push_back(SDL_Rect{x_ + c0_, y_ + r0_, c1_ - c0_, r1_ - r0_});
    r1_ = -1;
  }

 private:
  std::vector<SDL_Rect>& out_;
  int x_, y_;
  int c0_ = 0, c1_ = 0, r0_ = 0, r1_ = -1;
};

}  // namespace

template <typename T>
bool changedSpan(const T* a, const T* b, int n, RowSpan& span) {
#if defined(__SSE2__)
  const int bytes = n * int(sizeof(T));
  if (bytes >= 16) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a);
    const auto* pb = reinterpret_cast<const uint8_t*>(b);
    // Sixteen bytes at a time to the first and last that differ: from the
    // front, then from the back (the last block may overlap the one before).
    auto differing = [&](int at) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + at));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + at));
      return unsigned(~_mm_movemask_epi8(_mm_cmpeq_epi8(va, vb))) & 0xFFFFu;
    };
    int at = 0;
    unsigned m = 0;
    for (; at + 16 <= bytes; at += 16)
      if ((m = differing(at)) != 0) break;
    if (m == 0 && at < bytes) m = differing(at = bytes - 16);
    if (m == 0) return false;
    const int first = at + std::countr_zero(m);
    for (at = bytes - 16;; at = std::max(0, at - 16))
      if ((m = differing(at)) != 0) break;  // stops at the first's block at the latest
    const int last = at + 31 - std::countl_zero(m);
    span = {int16_t(first / int(sizeof(T))), int16_t(last / int(sizeof(T)))};
    return true;
  }
#endif
  // Eight bytes at a time to the first and last word that differ, then
  // pixel by pixel inside them.
  constexpr int kPer = int(8 / sizeof(T));
  const int words = n / kPer;
  auto word = [](const T* p, int i) {
    uint64_t v;
    std::memcpy(&v, p + size_t(i) * kPer, 8);
    return v;
  };
  int w0 = 0;
  while (w0 < words && word(a, w0) == word(b, w0)) ++w0;
  int x0 = w0 * kPer;
  while (x0 < n && a[x0] == b[x0]) ++x0;
  if (x0 == n) return false;
  int x1 = n - 1;
  while (x1 >= words * kPer && a[x1] == b[x1]) --x1;
  if (x1 < words * kPer) {
    int w1 = words - 1;
    while (word(a, w1) == word(b, w1)) --w1;  // stops at w0's word at the latest
    x1 = w1 * kPer + kPer - 1;
    while (a[x1] == b[x1]) --x1;
  }
  span = {int16_t(x0), int16_t(x1)};
  return true;
}
template bool changedSpan(const uint8_t*, const uint8_t*, int, RowSpan&);
template bool changedSpan(const uint32_t*, const uint32_t*, int, RowSpan&);

Window::Window() = default;

Window::~Window() {
  if (!sdlOpen()) return;  // nothing of SDL was made
  renderer_look_.reset();  // its textures go before their renderer
  if (mark_texture_) SDL_DestroyTexture(mark_texture_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::open(const std::string& title, bool fullscreen, int scale, Present present, ScaleFilter filter,
                  Look look, std::string& error) {
  filter_ = filter;
  look_ = look;
  title_ = title;
  present_ = present;
  const char* named = envOrNull("SDL_VIDEODRIVER");
  std::string unanswered, drivers;
  if (!named) {
    drivers = videoDriversFromEnvironment(unanswered);
    if (drivers.empty()) {
      error = unanswered;
      return false;
    }
  }
  if (!openSdl(error)) return false;
  if (!named) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = named ? std::string("SDL_VIDEODRIVER=") + named + ": " + SDL_GetError() : unanswered;
    return false;
  }
  // The picture is 4:3: 320 x 240 units per whole scale step.
  if (scale <= 0) {
    SDL_DisplayMode dm;
    scale = 3;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0)
      scale = std::max(1, std::min((dm.w - 64) / 320, (dm.h - 96) / 240));
    scale = std::min(scale, 4);
  }
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                             240 * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  // The window surface straight from the display (X11: shared memory), not
  // SDL's stand-in for it drawn through an accelerated renderer: that one
  // would load the OpenGL driver for the surface path and for SDL's own
  // software renderer alike. (The environment's SDL_FRAMEBUFFER_ACCELERATION
  // still has the last word.)
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A GPU scales the picture; without one the picture is scaled here into
  // the window's surface. SDL_RENDER_DRIVER, when set, names the renderer.
  const bool renderer_named = envOrNull("SDL_RENDER_DRIVER") != nullptr;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (renderer_named || haveGraphicsDevice())
    renderer_ = SDL_CreateRenderer(window_, -1,
                                   SDL_RENDERER_PRESENTVSYNC | (renderer_named ? 0 : SDL_RENDERER_ACCELERATED));
  if (renderer_ && !renderer_named && drawnByProcessor(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  if (!renderer_ && !SDL_GetWindowSurface(window_))
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_ && !SDL_GetWindowSurface(window_)) {
    error = SDL_GetError();
    return false;
  }
  SDL_RendererInfo info;
  const bool vsync_asked =
      renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
  if (fullscreen) toggleFullscreen();
  readRefreshRate();
  if (renderer_) {
    // Quirk: a renderer may say it has vsync and not wait (SDL's software
    // renderer; OpenGL on Mesa's llvmpipe under Xvfb waits now and then).
    // Four black pictures tell: with vsync the last two each wait for a
    // refresh of the display (the first ones may go into free buffers).
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    int waited = 0;
    auto last = std::chrono::steady_clock::now();
    for (int i = 0; i < (vsync_asked ? 4 : 1); ++i) {
      SDL_RenderClear(renderer_);
      SDL_RenderPresent(renderer_);
      const auto now = std::chrono::steady_clock::now();
      if (i >= 2 && now - last > std::chrono::nanoseconds(refresh_ns_ / 2)) ++waited;
      last = now;
    }
    vsync_ = waited == 2;
    renderer_look_ = std::make_unique<RendererLook>(renderer_);
  } else if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
    SDL_FillRect(surface, nullptr, 0);
    SDL_UpdateWindowSurface(window_);
  }
  return true;
}

void Window::readRefreshRate() {
  SDL_DisplayMode mode;
  int refresh_hz = 60;  // when the display does not say (Xvfb), or says something no display does
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= 24 &&
      mode.refresh_rate <= 360)
    refresh_hz = mode.refresh_rate;
  refresh_ns_ = (int64_t(machine::kNsPerSecond) + refresh_hz / 2) / refresh_hz;
}

void Window::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool Window::upload(const uint8_t* rgb, int w, int h) {
  if (!renderer_) {
    toPixels(rgb, w, h);
    return showPixels();
  }
  if (!texture_ || w != texture_w_ || h != texture_h_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
    texture_w_ = w;
    texture_h_ = h;
  }
  if (!texture_) return false;
  SDL_UpdateTexture(texture_, nullptr, rgb, w * 3);
  draw();
  SDL_RenderPresent(renderer_);
  return true;
}

void Window::take(const machine::Frame& frame) {
  if (!window_) return;
  const int slot = count_ == 0 ? 0 : 1 - newer_;
  held_[size_t(slot)] = frame;
  held_rgb_made_[size_t(slot)] = false;
  held_px_made_[size_t(slot)] = false;
  newer_ = slot;
  count_ = std::min(count_ + 1, 2);
}

const std::vector<uint8_t>& Window::rgbOf(int slot) {
  if (!held_rgb_made_[size_t(slot)]) {
    machine::renderRgb(held_[size_t(slot)], held_rgb_[size_t(slot)]);
    held_rgb_made_[size_t(slot)] = true;
  }
  return held_rgb_[size_t(slot)];
}

const std::vector<uint32_t>& Window::pixelsOf(int slot) {
  std::vector<uint32_t>& px = held_px_[size_t(slot)];
  if (!held_px_made_[size_t(slot)]) {
    const machine::Frame& f = held_[size_t(slot)];
    px.resize(size_t(f.width()) * f.height());
    if (f.mode == machine::VideoMode::Graphics320x200) {
      uint32_t lut[256];
      pixelsOfDac(f.dac, lut);
      for (size_t i = 0; i < px.size(); ++i) px[i] = lut[f.pixels[i]];
    } else {
      const uint8_t* rgb = rgbOf(slot).data();
      for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
    }
    held_px_made_[size_t(slot)] = true;
  }
  return px;
}

bool Window::refresh(machine::ns_t at_ns) {
  if (!window_ || count_ == 0) return false;
  const int older = 1 - newer_;
  const machine::Frame& a = held_[size_t(older)];
  const machine::Frame& b = held_[size_t(newer_)];
  const bool have_older = count_ == 2;
  RefreshPick pick = pickForRefresh(present_, have_older, a.time_ns, b.time_ns, at_ns, have_older && a.mode == b.mode);
  // Two frames of one picture are not blended: asked only where a blend
  // would be made (never with --present newest).
  if (pick.kind == RefreshPick::kBlend && machine::samePicture(a, b))
    pick = pickForRefresh(present_, have_older, a.time_ns, b.time_ns, at_ns, false);
  switch (pick.kind) {
    case RefreshPick::kNothing: return false;
    case RefreshPick::kOlder: return show(older);
    case RefreshPick::kNewer: return show(newer_);
    case RefreshPick::kBlend: {
      const Shown blend{a.index, b.index, pick.newer_share};
      if (blend == shown_) return false;
      shown_ = blend;
      shown_frame_valid_ = false;
      if (!renderer_) return showBlend(older, newer_, pick.newer_share);
      const std::vector<uint8_t>& ra = rgbOf(older);
      const std::vector<uint8_t>& rb = rgbOf(newer_);
      blend_.resize(rb.size());
      const uint32_t wb = pick.newer_share, wa = 256 - wb;
      // Through plain pointers: a byte stored through the vector could be
      // its own bookkeeping, for all the compiler knows, which would keep the
      // loop from being vectorised.
      const uint8_t* pa = ra.data();
      const uint8_t* pb = rb.data();
      uint8_t* out = blend_.data();
      for (size_t i = 0, n = rb.size(); i < n; ++i) out[i] = uint8_t((pa[i] * wa + pb[i] * wb + 128) >> 8);
      return upload(blend_.data(), b.width(), b.height());
    }
  }
  return false;
}

bool Window::showNewest() {
  if (!window_ || count_ == 0) return false;
  return show(newer_);
}

bool Window::show(int slot) {
  const machine::Frame& frame = held_[size_t(slot)];
  const Shown one{frame.index, frame.index, 0};
  if (one == shown_) return false;
  shown_ = one;
  // A new frame with the picture shown already (a still scene, a set-up
  // screen waiting for a key) is not drawn again.
  if (shown_frame_valid_ && machine::samePicture(frame, shown_frame_)) return false;
  shown_frame_ = frame;
  shown_frame_valid_ = true;
  if (!renderer_ && frame.mode == machine::VideoMode::Graphics320x200) return showIndexed(frame, nullptr, 0);
  const std::vector<uint8_t>& rgb = rgbOf(slot);
  return upload(rgb.data(), frame.width(), frame.height());
}

void Window::redraw() {
  if (!window_) return;
  if (!renderer_) {
    drawShown(true);  // everything again, the border as well
  } else if (texture_) {
    draw();
    SDL_RenderPresent(renderer_);
  }
}

bool Window::readPicture(std::vector<uint8_t>& rgb, int& width, int& height) {
  if (!renderer_) {
    SDL_Surface* surface = window_ ? SDL_GetWindowSurface(window_) : nullptr;
    if (!surface || shown_px_.empty()) return false;
    width = surface->w;
    height = surface->h;
    rgb.resize(size_t(width) * height * 3);
    SDL_Surface* copy = SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), width, height, 24, width * 3,
                                                           SDL_PIXELFORMAT_RGB24);
    const bool ok = copy && SDL_BlitSurface(surface, nullptr, copy, nullptr) == 0;
    if (copy) SDL_FreeSurface(copy);
    return ok;
  }
  if (!texture_) return false;
  draw();  // the back buffer holds the picture again; read it before the next present
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  rgb.resize(size_t(width) * height * 3);
  int ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3);
  return ok == 0;
}

void Window::placePicture(int ow, int oh, int& x, int& y, int& w, int& h) const {
  // Sharp, or with the look: the largest 4:3 picture that fits.
  if (!nearest()) return pictureRect(ow, oh, x, y, w, h);
  // Nearest: the largest whole multiple of 320 x 240 that fits; a window
  // smaller than one step still shows the whole 4:3 picture, scaled down.
  int s = std::min(ow / 320, oh / 240);
  if (s >= 1) {
    w = 320 * s;
    h = 240 * s;
  } else {
    w = std::max(1, std::min(ow, oh * 4 / 3));
    h = std::max(1, w * 3 / 4);
  }
  x = (ow - w) / 2;
  y = (oh - h) / 2;
}

void Window::toPixels(const uint8_t* rgb, int w, int h) {
  px_.resize(size_t(w) * h);
  for (size_t i = 0; i < px_.size(); ++i)
    px_[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  px_w_ = w;
  px_h_ = h;
}

namespace {

// The union of two spans (either may be none).
RowSpan spanUnion(RowSpan a, RowSpan b) {
  if (a.x0 > a.x1) return b;
  if (b.x0 > b.x1) return a;
  return {std::min(a.x0, b.x0), std::max(a.x1, b.x1)};
}

}  // namespace

bool Window::showIndexed(const machine::Frame& a, const machine::Frame* b, uint32_t newer_share) {
  // Straight from the palette indices into the picture the surface shows.
  // The picture shown is kept as indices (shown_idx_, with shown_dac_) but
  // for a span of each row where it is a blend (blend_spans_); a new one is
  // the same but where its indices differ from those, where a blend was or
  // is now, and, with a new palette (a fade), where a pixel keeps its index
  // and its colour changed. Only there is it made, and what of it differs
  // from the picture shown is drawn.
  uint32_t lut[256];
  pixelsOfDac(a.dac, lut);
  if (!indexed_shown_ || shown_px_w_ != 320 || shown_px_h_ != 200) {
    // The picture shown is no frame's indices (a text screen, a blend of two
    // palettes, or none yet): the indices shown are taken as different
    // everywhere, against it pixel by pixel.
    shown_px_.resize(64000);
    shown_idx_.assign(a.pixels.begin(), a.pixels.end());
    for (uint8_t& i : shown_idx_) i = uint8_t(~i);
    blend_spans_.assign(200, RowSpan{0, 319});
    shown_dac_ = a.dac;
    if (shown_px_w_ != 320 || shown_px_h_ != 200) {
      // A new size of picture: drawn whole, the border too.
      std::fill(shown_px_.begin(), shown_px_.end(), ~0u);
      shown_px_w_ = 320;
      shown_px_h_ = 200;
      cleared_w_ = 0;
    }
    indexed_shown_ = true;
  }
  bool recoloured[256] = {};
  bool any_recoloured = false;
  if (a.dac != shown_dac_) {
    uint32_t was[256];
    pixelsOfDac(shown_dac_, was);
    for (int i = 0; i < 256; ++i) {
      recoloured[i] = lut[i] != was[i];
      any_recoloured |= recoloured[i];
    }
  }
  shown_dac_ = a.dac;
  spans_.resize(200);
  blend_spans_.resize(200);
  row_a_.resize(320);
  row_b_.resize(320);
  bool any = false;
  for (int y = 0; y < 200; ++y) {
    const uint8_t* ia = a.pixels.data() + y * 320;
    uint8_t* is = shown_idx_.data() + y * 320;
    RowSpan blend;  // where the new picture is a blend
    if (b) changedSpan(ia, b->pixels.data() + y * 320, 320, blend);
    RowSpan redo = spanUnion(blend, blend_spans_[size_t(y)]);
    RowSpan differ;
    if (changedSpan(ia, is, 320, differ)) redo = spanUnion(redo, differ);
    if (any_recoloured) {
      int x0 = 0;
      while (x0 < 320 && !recoloured[ia[x0]]) ++x0;
      if (x0 < 320) {
        int x1 = 319;
        while (!recoloured[ia[x1]]) --x1;
        redo = spanUnion(redo, RowSpan{int16_t(x0), int16_t(x1)});
      }
    }
    blend_spans_[size_t(y)] = blend;
    RowSpan& span = spans_[size_t(y)];
    span = {1, 0};
    if (redo.x0 > redo.x1) continue;
    // The new pixels of the span to redo, then what of them is new.
    uint32_t* made = row_a_.data();
    for (int x = redo.x0; x <= redo.x1; ++x) made[x] = lut[ia[x]];
    if (blend.x0 <= blend.x1) {
      const uint8_t* ib = b->pixels.data() + y * 320;
      uint32_t* other = row_b_.data();
      for (int x = blend.x0; x <= blend.x1; ++x) other[x] = lut[ib[x]];
      blendPixels(made + blend.x0, other + blend.x0, newer_share, made + blend.x0, size_t(blend.x1 - blend.x0 + 1));
    }
    std::memcpy(is + redo.x0, ia + redo.x0, size_t(redo.x1 - redo.x0 + 1));
    uint32_t* out = shown_px_.data() + y * 320;
    RowSpan changed;
    if (!changedSpan(made + redo.x0, out + redo.x0, redo.x1 - redo.x0 + 1, changed)) continue;
    span = {int16_t(redo.x0 + changed.x0), int16_t(redo.x0 + changed.x1)};
    std::memcpy(out + span.x0, made + span.x0, size_t(span.x1 - span.x0 + 1) * 4);
    any = true;
  }
  return any && drawShown(false);
}

bool Window::showBlend(int older, int newer, uint32_t newer_share) {
  const machine::Frame& a = held_[size_t(older)];
  const machine::Frame& b = held_[size_t(newer)];
  // Two mode 13h frames with one palette: by their indices.
  if (b.mode == machine::VideoMode::Graphics320x200 && a.dac == b.dac) return showIndexed(a, &b, newer_share);
  // Else the blend of the two frames' pixels.
  const int w = b.width(), h = b.height();
  px_.resize(size_t(w) * h);
  blendPixels(pixelsOf(older).data(), pixelsOf(newer).data(), newer_share, px_.data(), px_.size());
  px_w_ = w;
  px_h_ = h;
  return showPixels();
}

bool Window::showPixels() {
  // Only the part of each row that differs from the picture shown is drawn
  // again (most frames change a part of the picture, a text screen a line
  // or two).
  const int w = px_w_, h = px_h_;
  const bool whole = w != shown_px_w_ || h != shown_px_h_;
  spans_.resize(size_t(h));
  bool any = whole;
  for (int y = 0; y < h; ++y) {
    RowSpan& span = spans_[size_t(y)];
    if (whole) span = {0, int16_t(w - 1)};
    else any |= changedSpan(px_.data() + size_t(y) * w, shown_px_.data() + size_t(y) * w, w, span);
  }
  if (!any) return false;
  std::swap(px_, shown_px_);
  shown_px_w_ = w;
  shown_px_h_ = h;
  indexed_shown_ = false;
  return drawShown(whole);
}

bool Window::drawShown(bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);  // the same one until the window's size changes
  if (!surface || shown_px_.empty()) return false;
  const int w = shown_px_w_, h = shown_px_h_;
  // The black border, drawn once for each size of the window (and after an
  // expose, when cleared_w_ is reset).
  if (surface->w != cleared_w_ || surface->h != cleared_h_) whole = true;
  if (whole) {
    SDL_FillRect(surface, nullptr, 0);
    cleared_w_ = surface->w;
    cleared_h_ = surface->h;
    spans_.assign(size_t(h), RowSpan{0, int16_t(w - 1)});
  }
  int x = 0, y = 0, dw = 0, dh = 0;
  placePicture(surface->w, surface->h, x, y, dw, dh);
  const uint32_t format = surface->format->format;
  if ((format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_ARGB8888) || dw > surface->w ||
      dh > surface->h) {
    // An unusual surface: SDL converts and scales.
    SDL_Rect dst{x, y, dw, dh};
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(shown_px_.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGB888);
    if (src) SDL_BlitScaled(src, nullptr, surface, &dst), SDL_FreeSurface(src);
    return SDL_UpdateWindowSurface(window_) == 0;
  }
  const uint32_t opaque = format == SDL_PIXELFORMAT_ARGB8888 ? 0xFF000000u : 0;
  if (!nearest()) return drawLook(surface, x, y, dw, dh, opaque, whole);
  if (columns_for_w_ != w || columns_dst_w_ != dw) {
    column_of_.resize(size_t(dw));
    for (int i = 0; i < dw; ++i) column_of_[size_t(i)] = int(int64_t(i) * w / dw);
    columns_for_w_ = w;
    columns_dst_w_ = dw;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  uint8_t* top = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch + size_t(x) * 4;
  const int pitch = surface->pitch;
  const int* const column_of = column_of_.data();
  const int step = dw % w == 0 ? dw / w : 0;  // whole steps across: each pixel step times
  scaled_.resize(size_t(dw));
  uint32_t* const scaled = scaled_.data();
  // Nearest neighbour: picture row py is shown by window rows [r0, r1), its
  // columns [x0, x1] by window columns [c0, c1). Each changed row is scaled
  // once and copied to the window rows that show it; the window is told of
  // bands of consecutive changed rows.
  std::vector<SDL_Rect>& bands = bands_;
  bands.clear();
  Bands band(bands, x, y);
  for (int py = 0; py < h; ++py) {
    const RowSpan span = spans_[size_t(py)];
    if (span.x0 > span.x1) {
      band.close();
      continue;
    }
    const int r0 = int((int64_t(py) * dh + h - 1) / h), r1 = int((int64_t(py + 1) * dh + h - 1) / h);
    const int c0 = int((int64_t(span.x0) * dw + w - 1) / w), c1 = int((int64_t(span.x1 + 1) * dw + w - 1) / w);
    if (r1 <= r0 || c1 <= c0) continue;  // a row or span no window pixel shows (a window smaller than the picture)
    const uint32_t* in = shown_px_.data() + size_t(py) * w;
    if (step) {
      widenRow(in, span.x0, span.x1, step, opaque, scaled);
    } else {
      for (int c = c0; c < c1; ++c) scaled[c] = in[column_of[c]] | opaque;
    }
    for (int r = r0; r < r1; ++r)
      std::memcpy(reinterpret_cast<uint32_t*>(top + size_t(r) * pitch) + c0, scaled + c0, size_t(c1 - c0) * 4);
    band.add(r0, r1, c0, c1);
  }
  band.close();
  return sendSurface(surface, bands, whole);
}

bool Window::sendSurface(SDL_Surface* surface, std::vector<SDL_Rect>& bands, bool whole) {
  for (RowSpan& span : spans_) span = {1, 0};
  paintMark(surface, bands);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) return SDL_UpdateWindowSurface(window_) == 0;
  if (bands.empty()) return false;
  if (bands.size() > kMaxBands) {
    // Many small bands: one rectangle around them all.
    SDL_Rect all = bands.front();
    for (const SDL_Rect& b : bands) SDL_UnionRect(&all, &b, &all);
    bands.assign(1, all);
  }
  return SDL_UpdateWindowSurfaceRects(window_, bands.data(), int(bands.size())) == 0;
}

namespace {

// The output pixels each source pixel reaches, [from, to), on an axis.
void reachOf(const ScaleAxis& axis, std::vector<int>& from, std::vector<int>& to) {
  from.assign(size_t(axis.source), axis.target);
  to.assign(size_t(axis.source), 0);
  for (int i = 0; i < axis.target; ++i)
    for (int k = 0; k < axis.count[size_t(i)]; ++k) {
      const size_t j = size_t(axis.first[size_t(i)] + k);
      from[j] = std::min(from[j], i);
      to[j] = std::max(to[j], i + 1);
    }
}

// The mix of n 0x00RRGGBB pixels, `stride` apart, with the weights (out of
// ScaleAxis::kOne).
inline uint32_t mixPixels(const uint32_t* p, size_t stride, const uint32_t* w, int n) {
  uint32_t r = 1u << 15, g = r, b = r;
  for (int k = 0; k < n; ++k, p += stride) {
    r += (*p >> 16 & 0xFF) * w[k];
    g += (*p >> 8 & 0xFF) * w[k];
    b += (*p & 0xFF) * w[k];
  }
  return (r >> 16) << 16 | (g >> 16) << 8 | (b >> 16);
}

// n pixels mixed from two rows, a's with weight w_a (1 .. kOne - 1) and b's
// with kOne - w_a: each byte as mixPixels mixes a channel, (a * w_a + b *
// (kOne - w_a) + kOne / 2) / kOne, which is b + (d * w_a + kOne / 2) / kOne
// rounded down, d = a - b. Where both rows hold the same fourth byte (the
// surface's alpha, or 0), so does the mix.
void mixTwoRows(const uint32_t* a, const uint32_t* b, uint32_t w_a, uint32_t* out, int n) {
  int i = 0;
#if defined(__SSE2__)
  // Eight bytes at a time in 16-bit lanes: d * w_a as 2 * d * (w_a / 2) in
  // pmaddwd (w_a / 2 fits a signed 16-bit lane), plus d where w_a is odd.
  const __m128i half_w = _mm_set1_epi32(int((w_a >> 1) | (w_a >> 1) << 16));
  const bool odd = (w_a & 1) != 0;
  const __m128i round = _mm_set1_epi32(int(ScaleAxis::kOne / 2));
  auto mix4 = [&](__m128i d) {  // four 16-bit d, each twice in its 32-bit lane
    __m128i p = _mm_madd_epi16(d, half_w);
    if (odd) p = _mm_add_epi32(p, _mm_srai_epi32(d, 16));
    return _mm_srai_epi32(_mm_add_epi32(p, round), 16);
  };
  auto mix8 = [&](__m128i va, __m128i vb) {  // eight bytes, widened to 16 bits
    const __m128i d = _mm_sub_epi16(va, vb);
    const __m128i lo = mix4(_mm_unpacklo_epi16(d, d)), hi = mix4(_mm_unpackhi_epi16(d, d));
    return _mm_add_epi16(_mm_packs_epi32(lo, hi), vb);
  };
  i = int(mixFourAtATime(a, b, out, size_t(n), mix8));
#endif
  const uint32_t w[2] = {w_a, ScaleAxis::kOne - w_a};
  for (; i < n; ++i) {
    const uint32_t pair[2] = {a[i], b[i]};
    out[i] = (a[i] & 0xFF000000u) | mixPixels(pair, 1, w, 2);
  }
}

}  // namespace

bool Window::drawLook(SDL_Surface* surface, int x, int y, int dw, int dh, uint32_t opaque, bool whole) {
  const int w = shown_px_w_, h = shown_px_h_;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  uint8_t* top = static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch + size_t(x) * 4;
  const int pitch = surface->pitch;
  auto row = [&](int r) { return reinterpret_cast<uint32_t*>(top + size_t(r) * pitch); };
  bands_.clear();

  if (look_ != Look::kPlain && CrtLook::showsBeams(h, dh)) {
    // The monitor's look, on the processor: the rows the changed source rows
    // reach (whole: all of them, and the look's own record starts again).
    changed_rows_.assign(size_t(h), 0);
    bool any = whole;
    for (int py = 0; py < h; ++py) {
      const RowSpan& span = spans_[size_t(py)];
      if (!whole && span.x0 > span.x1) continue;
      changed_rows_[size_t(py)] = 1;
      any = true;
    }
    if (any) {
      crt_src_.resize(size_t(w) * h * 3);
      for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint32_t p = shown_px_[i];
        crt_src_[i * 3] = uint8_t(p >> 16), crt_src_[i * 3 + 1] = uint8_t(p >> 8), crt_src_[i * 3 + 2] = uint8_t(p);
      }
      crt_rgb_.resize(size_t(dw) * dh * 3);
      for (const auto& [r0, r1] : crt_.drawChanged(crt_src_.data(), w, h, crt_rgb_.data(), dw, dh, size_t(dw) * 3,
                                                  look_ == Look::kCrtGrille, whole ? nullptr : changed_rows_.data())) {
        for (int r = r0; r < r1; ++r) {
          uint32_t* out = row(r);
          const uint8_t* in = crt_rgb_.data() + size_t(r) * dw * 3;
          for (int c = 0; c < dw; ++c, in += 3) out[c] = opaque | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        }
        bands_.push_back(SDL_Rect{x, y + r0, dw, r1 - r0});
      }
    }
    return sendSurface(surface, bands_, whole);
  }

  // Sharp: each changed span across into wide_ (the picture scaled across,
  // one row a source row), then the window rows it reaches down, pure rows
  // copied, blended ones mixed; the window is told of bands of changed rows.
  if (cols_.source != w || cols_.target != dw) {
    cols_ = sharpAxis(w, dw);
    reachOf(cols_, col_from_, col_to_);
    whole = true;
  }
  if (rows_.source != h || rows_.target != dh) {
    rows_ = sharpAxis(h, dh);
    reachOf(rows_, row_from_, row_to_);
    whole = true;
  }
  if (whole) spans_.assign(size_t(h), RowSpan{0, int16_t(w - 1)});
  if (dw % w == 0 && dh >= h) {
    // Whole steps across (960 or 1280 wide): every window column shows one
    // source column, so a window row is a source row, or the mix of two,
    // each pixel k times over. The window rows each changed source row
    // reaches are drawn over the source columns that changed in the rows
    // they show: a source row's own rows from one scaled row, the blended
    // rows at its edges mixed at the source's width, then widened.
    const int k = dw / w;
    dirty_c0_.assign(size_t(dh), w);
    dirty_c1_.assign(size_t(dh), -1);
    for (int py = 0; py < h; ++py) {
      const RowSpan span = spans_[size_t(py)];
      if (span.x0 > span.x1) continue;
      for (int r = row_from_[size_t(py)]; r < row_to_[size_t(py)]; ++r) {
        dirty_c0_[size_t(r)] = std::min(dirty_c0_[size_t(r)], int(span.x0));
        dirty_c1_[size_t(r)] = std::max(dirty_c1_[size_t(r)], int(span.x1));
      }
    }
    scaled_.resize(size_t(dw));
    wide_.resize(size_t(w));  // a blended row at the source's width
    int scaled_from = -1;     // the source row scaled_ holds
    Bands band(bands_, x, y);
    for (int r = 0; r < dh; ++r) {
      const int x0 = dirty_c0_[size_t(r)], x1 = dirty_c1_[size_t(r)];
      if (x1 < x0) {
        band.close();
        continue;
      }
      const int j = rows_.first[size_t(r)];
      const uint32_t* in = shown_px_.data() + size_t(j) * w;
      if (rows_.pure(r)) {
        // A source row's own rows show the same span of it.
        if (scaled_from != j) widenRow(in, x0, x1, k, opaque, scaled_.data()), scaled_from = j;
        std::memcpy(row(r) + size_t(x0) * k, scaled_.data() + size_t(x0) * k, size_t(x1 - x0 + 1) * k * 4);
      } else {
        mixTwoRows(in + x0, in + w + x0, rows_.weights[size_t(rows_.offset[size_t(r)])], wide_.data() + x0, x1 - x0 + 1);
        widenRow(wide_.data(), x0, x1, k, opaque, row(r));
        scaled_from = -1;
      }
      band.add(r, r + 1, x0 * k, (x1 + 1) * k);
    }
    band.close();
    return sendSurface(surface, bands_, whole);
  }
  wide_.resize(size_t(h) * dw);
  dirty_c0_.assign(size_t(dh), dw);
  dirty_c1_.assign(size_t(dh), 0);
  for (int py = 0; py < h; ++py) {
    const RowSpan span = spans_[size_t(py)];
    if (span.x0 > span.x1) continue;
    const int c0 = col_from_[size_t(span.x0)], c1 = col_to_[size_t(span.x1)];
    const uint32_t* in = shown_px_.data() + size_t(py) * w;
    uint32_t* out = wide_.data() + size_t(py) * dw;
    for (int c = c0; c < c1; ++c) {
      const uint32_t* p = in + cols_.first[size_t(c)];
      out[c] = opaque | (cols_.pure(c) ? *p : mixPixels(p, 1, cols_.weights.data() + cols_.offset[size_t(c)], cols_.count[size_t(c)]));
    }
    for (int r = row_from_[size_t(py)]; r < row_to_[size_t(py)]; ++r) {
      dirty_c0_[size_t(r)] = std::min(dirty_c0_[size_t(r)], c0);
      dirty_c1_[size_t(r)] = std::max(dirty_c1_[size_t(r)], c1);
    }
  }
  Bands band(bands_, x, y);
  for (int r = 0; r < dh; ++r) {
    const int c0 = dirty_c0_[size_t(r)], c1 = dirty_c1_[size_t(r)];
    if (c1 <= c0) {
      band.close();
      continue;
    }
    const uint32_t* in = wide_.data() + size_t(rows_.first[size_t(r)]) * dw;
    uint32_t* out = row(r);
    if (rows_.pure(r)) {
      std::memcpy(out + c0, in + c0, size_t(c1 - c0) * 4);
    } else if (rows_.count[size_t(r)] == 2) {
      // wide_'s rows hold the surface's alpha: the mix keeps it.
      mixTwoRows(in + c0, in + dw + c0, rows_.weights[size_t(rows_.offset[size_t(r)])], out + c0, c1 - c0);
    } else {
      const uint32_t* weights = rows_.weights.data() + rows_.offset[size_t(r)];
      for (int c = c0; c < c1; ++c) out[c] = opaque | mixPixels(in + c, size_t(dw), weights, rows_.count[size_t(r)]);
    }
    band.add(r, r + 1, c0, c1);
  }
  band.close();
  return sendSurface(surface, bands_, whole);
}

// Draws the texture into the back buffer; upload() and redraw() show it.
void Window::draw() {
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  SDL_Rect dst;
  placePicture(ow, oh, dst.x, dst.y, dst.w, dst.h);
  if (!nearest() && renderer_look_ && renderer_look_->draw(texture_, texture_w_, texture_h_, dst, look_)) {
    drawMark(dst);
    return;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  drawMark(dst);
}

namespace {

// The mark's picture, 0xAARRGGBB: its text in the VGA's 8 x 16 font,
// `scale` times over, white on a dark, half-clear box.
std::vector<uint32_t> markPicture(const std::string& text, int scale, int& w, int& h) {
  const int pad = 4 * scale;
  w = int(text.size()) * 8 * scale + 2 * pad;
  h = 16 * scale + 2 * pad;
  std::vector<uint32_t> px(size_t(w) * h, 0xB0000000u);
  for (size_t i = 0; i < text.size(); ++i)
    for (int gy = 0; gy < 16; ++gy) {
      const uint8_t bits = machine::kVgaFont8x16[uint8_t(text[i]) * 16 + gy];
      for (int gx = 0; gx < 8; ++gx)
        if (bits & (0x80 >> gx))
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx)
              px[size_t(pad + gy * scale + sy) * w + size_t(pad + (int(i) * 8 + gx) * scale + sx)] = 0xFFFFFFFFu;
    }
  return px;
}

}  // namespace

void Window::markPlace(int x, int y, int w, int h, SDL_Rect& at, int& scale) const {
  // "Paused" in the middle, large; the fast run's mark in the top right
  // corner, small.
  const bool paused = mark_ == WindowMark::kPaused;
  scale = std::max(1, h / (paused ? 200 : 400));
  const int chars = paused ? 6 : 2;
  at.w = chars * 8 * scale + 8 * scale;
  at.h = 16 * scale + 8 * scale;
  at.x = paused ? x + (w - at.w) / 2 : x + w - at.w - 8 * scale;
  at.y = paused ? y + (h - at.h) / 2 : y + 8 * scale;
}

const char* Window::markText() const { return mark_ == WindowMark::kPaused ? "Paused" : "\x10\x10"; }

void Window::drawMark(const SDL_Rect& picture) {
  if (mark_ == WindowMark::kNone) return;
  SDL_Rect at;
  int scale = 1;
  markPlace(picture.x, picture.y, picture.w, picture.h, at, scale);
  if (!mark_texture_ || mark_texture_for_ != mark_ || mark_texture_scale_ != scale) {
    if (mark_texture_) SDL_DestroyTexture(mark_texture_);
    int w = 0, h = 0;
    const std::vector<uint32_t> px = markPicture(markText(), scale, w, h);
    mark_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!mark_texture_) return;
    SDL_UpdateTexture(mark_texture_, nullptr, px.data(), w * 4);
    SDL_SetTextureBlendMode(mark_texture_, SDL_BLENDMODE_BLEND);
    mark_texture_for_ = mark_;
    mark_texture_scale_ = scale;
  }
  SDL_RenderCopy(renderer_, mark_texture_, nullptr, &at);
}

void Window::paintMark(SDL_Surface* surface, std::vector<SDL_Rect>& bands) {
  if (mark_ == WindowMark::kNone) return;
  int x = 0, y = 0, w = 0, h = 0, scale = 1;
  placePicture(surface->w, surface->h, x, y, w, h);
  SDL_Rect at;
  markPlace(x, y, w, h, at, scale);
  int mw = 0, mh = 0;
  const std::vector<uint32_t> px = markPicture(markText(), scale, mw, mh);
  const uint32_t opaque = surface->format->format == SDL_PIXELFORMAT_ARGB8888 ? 0xFF000000u : 0;
  for (int r = 0; r < mh; ++r) {
    if (at.y + r < 0 || at.y + r >= surface->h) continue;
    uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + size_t(at.y + r) * surface->pitch);
    for (int c = 0; c < mw; ++c) {
      if (at.x + c < 0 || at.x + c >= surface->w) continue;
      const uint32_t m = px[size_t(r) * mw + c], a = m >> 24;
      uint32_t& d = out[at.x + c];
      auto mix = [&](int shift) { return ((m >> shift & 0xFF) * a + (d >> shift & 0xFF) * (255 - a)) / 255 << shift; };
      d = opaque | mix(16) | mix(8) | mix(0);
    }
  }
  bands.push_back(at);
}

std::string Window::title() const { return window_ ? SDL_GetWindowTitle(window_) : ""; }

void Window::setStatus(machine::ns_t moment_ns, WindowMark mark) {
  if (!window_) return;
  // The title: the program and the moment of the run, to a tenth of a second.
  // Quirk: in ASCII; X11 takes a UTF-8 title (a dash) only in a UTF-8 locale.
  const uint64_t tenths = moment_ns / 100'000'000;
  if (tenths != title_tenths_ || mark != mark_) {
    char text[160];
    std::snprintf(text, sizeof text, "%s - %llu.%llu s%s", title_.c_str(), (unsigned long long)(tenths / 10),
                  (unsigned long long)(tenths % 10),
                  mark == WindowMark::kPaused ? " - Paused" : mark == WindowMark::kFast ? " - fast" : "");
    SDL_SetWindowTitle(window_, text);
    title_tenths_ = tenths;
  }
  if (mark == mark_) return;
  // The mark on or off: the picture again, whole, with the mark over it.
  mark_ = mark;
  redraw();
}

WindowEvents Window::pump(KeyFeed* keys) {
  WindowEvents events;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        events.closed = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) events.closed = true;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED) redraw();
        if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) readRefreshRate();
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const SDL_Scancode s = e.key.keysym.scancode;
        const bool down = e.type == SDL_KEYDOWN;
        const uint16_t mod = e.key.keysym.mod;
        // The host's own keys: not passed to the PC.
        if (s == SDL_SCANCODE_F11 || (s == SDL_SCANCODE_RETURN && (mod & KMOD_ALT))) {
          if (down && !e.key.repeat) toggleFullscreen();
          break;
        }
        if (s == SDL_SCANCODE_F5 && (mod & KMOD_CTRL)) {
          if (down && !e.key.repeat) events.screenshot = true;
          break;
        }
        if (s == SDL_SCANCODE_PAUSE) {
          if (down && !e.key.repeat) events.pause = true;
          break;
        }
        if (s == SDL_SCANCODE_TAB) {
          fast_held_ = down;
          break;
        }
        if (e.key.repeat) break;  // the PC keyboard makes its own repeats
        const PcKey* k = keyByUsage(s);
        if (!k || !keys) break;
        if (down) keys->press(*k);
        else keys->release(*k);
        break;
      }
      default:
        break;
    }
  }
  return events;
}

}  // namespace host
