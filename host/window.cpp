#include "host/window.h"

#include <SDL.h>

#include <algorithm>

namespace host {

namespace {

// SDL scancode -> PC scan code set 1 (0 = not mapped), and whether the key
// is an extended (E0-prefixed) one.
struct PcKey {
  uint8_t scan;
  bool extended;
};

PcKey pcKeyFor(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return {letters[s - SDL_SCANCODE_A], false};
  }
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return {uint8_t(0x02 + (s - SDL_SCANCODE_1)), false};
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return {uint8_t(0x3B + (s - SDL_SCANCODE_F1)), false};
  switch (s) {
    case SDL_SCANCODE_ESCAPE: return {0x01, false};
    case SDL_SCANCODE_MINUS: return {0x0C, false};
    case SDL_SCANCODE_EQUALS: return {0x0D, false};
    case SDL_SCANCODE_BACKSPACE: return {0x0E, false};
    case SDL_SCANCODE_TAB: return {0x0F, false};
    case SDL_SCANCODE_LEFTBRACKET: return {0x1A, false};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1B, false};
    case SDL_SCANCODE_RETURN: return {0x1C, false};
    case SDL_SCANCODE_LCTRL: return {0x1D, false};
    case SDL_SCANCODE_SEMICOLON: return {0x27, false};
    case SDL_SCANCODE_APOSTROPHE: return {0x28, false};
    case SDL_SCANCODE_GRAVE: return {0x29, false};
    case SDL_SCANCODE_LSHIFT: return {0x2A, false};
    case SDL_SCANCODE_BACKSLASH: return {0x2B, false};
    case SDL_SCANCODE_COMMA: return {0x33, false};
    case SDL_SCANCODE_PERIOD: return {0x34, false};
    case SDL_SCANCODE_SLASH: return {0x35, false};
    case SDL_SCANCODE_RSHIFT: return {0x36, false};
    case SDL_SCANCODE_KP_MULTIPLY: return {0x37, false};
    case SDL_SCANCODE_LALT: return {0x38, false};
    case SDL_SCANCODE_SPACE: return {0x39, false};
    case SDL_SCANCODE_CAPSLOCK: return {0x3A, false};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {0x45, false};
    case SDL_SCANCODE_SCROLLLOCK: return {0x46, false};
    case SDL_SCANCODE_KP_7: return {0x47, false};
    case SDL_SCANCODE_KP_8: return {0x48, false};
    case SDL_SCANCODE_KP_9: return {0x49, false};
    case SDL_SCANCODE_KP_MINUS: return {0x4A, false};
    case SDL_SCANCODE_KP_4: return {0x4B, false};
    case SDL_SCANCODE_KP_5: return {0x4C, false};
    case SDL_SCANCODE_KP_6: return {0x4D, false};
    case SDL_SCANCODE_KP_PLUS: return {0x4E, false};
    case SDL_SCANCODE_KP_1: return {0x4F, false};
    case SDL_SCANCODE_KP_2: return {0x50, false};
    case SDL_SCANCODE_KP_3: return {0x51, false};
    case SDL_SCANCODE_KP_0: return {0x52, false};
    case SDL_SCANCODE_KP_PERIOD: return {0x53, false};
    case SDL_SCANCODE_F11: return {0x57, false};
    case SDL_SCANCODE_F12: return {0x58, false};
    case SDL_SCANCODE_KP_ENTER: return {0x1C, true};
    case SDL_SCANCODE_RCTRL: return {0x1D, true};
    case SDL_SCANCODE_KP_DIVIDE: return {0x35, true};
    case SDL_SCANCODE_RALT: return {0x38, true};
    case SDL_SCANCODE_HOME: return {0x47, true};
    case SDL_SCANCODE_UP: return {0x48, true};
    case SDL_SCANCODE_PAGEUP: return {0x49, true};
    case SDL_SCANCODE_LEFT: return {0x4B, true};
    case SDL_SCANCODE_RIGHT: return {0x4D, true};
    case SDL_SCANCODE_END: return {0x4F, true};
    case SDL_SCANCODE_DOWN: return {0x50, true};
    case SDL_SCANCODE_PAGEDOWN: return {0x51, true};
    case SDL_SCANCODE_INSERT: return {0x52, true};
    case SDL_SCANCODE_DELETE: return {0x53, true};
    default: return {0, false};
  }
}

}  // namespace

Window::Window() = default;

Window::~Window() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::open(const std::string& title, bool fullscreen, int scale, Present present, std::string& error) {
  present_ = present;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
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
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (fullscreen) toggleFullscreen();
  SDL_DisplayMode mode;
  int refresh_hz = 60;  // when the display does not say
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) refresh_hz = mode.refresh_rate;
  refresh_ns_ = machine::kNsPerSecond / machine::ns_t(refresh_hz);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

void Window::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Window::upload(const uint8_t* rgb, int w, int h) {
  if (!texture_ || w != texture_w_ || h != texture_h_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
    texture_w_ = w;
    texture_h_ = h;
  }
  if (!texture_) return;
  SDL_UpdateTexture(texture_, nullptr, rgb, w * 3);
  draw();
  SDL_RenderPresent(renderer_);
}

void Window::present(const machine::Frame& frame) {
  if (!renderer_) return;
  std::swap(rgb_, prev_rgb_);
  prev_w_ = rgb_w_;
  prev_ns_ = rgb_ns_;
  machine::renderRgb(frame, rgb_);
  rgb_w_ = frame.width();
  rgb_ns_ = frame.time_ns;
  const int w = frame.width(), h = frame.height();
  if (present_ == Present::kNewest || prev_w_ != rgb_w_ || rgb_ns_ <= prev_ns_) {
    upload(rgb_.data(), w, h);
    next_refresh_ns_ = rgb_ns_;
    return;
  }
  // The display refreshes at refresh_ns_ steps of (paced) virtual time; the
  // refresh that falls last in [prev, this) shows the two frames blended.
  if (next_refresh_ns_ + refresh_ns_ < prev_ns_) next_refresh_ns_ = prev_ns_;  // after a jump
  if (next_refresh_ns_ >= rgb_ns_) return;  // no refresh between the two
  machine::ns_t at = next_refresh_ns_;
  while (next_refresh_ns_ < rgb_ns_) {
    at = next_refresh_ns_;
    next_refresh_ns_ += refresh_ns_;
  }
  const uint32_t weight = uint32_t(((at - prev_ns_) << 8) / (rgb_ns_ - prev_ns_));  // 0..255: share of this frame
  blend_.resize(rgb_.size());
  const uint8_t* a = prev_rgb_.data();
  const uint8_t* b = rgb_.data();
  for (size_t i = 0; i < rgb_.size(); ++i)
    blend_[i] = uint8_t((a[i] * (256 - weight) + b[i] * weight + 128) >> 8);
  upload(blend_.data(), w, h);
}

void Window::redraw() {
  if (renderer_ && !rgb_.empty()) upload(rgb_.data(), rgb_w_, rgb_w_ == 320 ? 200 : 400);
}

bool Window::readPicture(std::vector<uint8_t>& rgb, int& width, int& height) {
  if (!renderer_ || !texture_) return false;
  draw();  // the back buffer holds the picture again; read it before the next present
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  rgb.resize(size_t(width) * height * 3);
  int ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3);
  return ok == 0;
}

// Draws the texture into the back buffer; present() and redraw() show it.
void Window::draw() {
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  // The largest whole multiple of 320 x 240 that fits; a window smaller
  // than one step still shows the whole 4:3 picture, scaled down.
  int s = std::min(ow / 320, oh / 240);
  SDL_Rect dst;
  if (s >= 1) {
    dst = {(ow - 320 * s) / 2, (oh - 240 * s) / 2, 320 * s, 240 * s};
  } else {
    int w = std::min(ow, oh * 4 / 3);
    dst = {(ow - w) / 2, (oh - w * 3 / 4) / 2, w, w * 3 / 4};
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
}

WindowEvents Window::pump(machine::Keyboard* keyboard) {
  WindowEvents events;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        events.closed = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) events.closed = true;
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
          if (texture_) draw(), SDL_RenderPresent(renderer_);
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
        PcKey k = pcKeyFor(s);
        if (!k.scan || !keyboard) break;
        if (down) keyboard->press(k.scan, k.extended);
        else keyboard->release(k.scan, k.extended);
        break;
      }
      default:
        break;
    }
  }
  return events;
}

// --- audio ---

bool SdlAudioSink::available() {
  static int ok = -1;
  if (ok < 0) ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && SDL_GetNumAudioDevices(0) != 0 ? 1 : 0;
  return ok == 1;
}

std::string SdlAudioSink::deviceName() { return "System audio output"; }

SdlAudioSink::~SdlAudioSink() { close(); }

void SdlAudioSink::open(const machine::AudioFormat& format) {
  if (device_ || !available()) return;
  format_ = format;
  SDL_AudioSpec want{}, have{};
  want.freq = int(format.rate_hz);
  want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  want.channels = format.channels;
  want.samples = 512;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioSink::write(const uint8_t* data, size_t bytes) {
  if (!device_ || dropping_) return;
  // Never let the queue run away (a stalled host): beyond 250 ms, drop.
  if (queuedMs() > 250) return;
  SDL_QueueAudio(device_, data, uint32_t(bytes));
}

void SdlAudioSink::close() {
  if (!device_) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlAudioSink::setPaused(bool paused) {
  if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlAudioSink::clear() {
  if (device_) SDL_ClearQueuedAudio(device_);
}

double SdlAudioSink::queuedMs() const {
  if (!device_) return 0;
  double bytes_per_ms = format_.rate_hz * format_.channels * (format_.bits / 8) / 1000.0;
  return SDL_GetQueuedAudioSize(device_) / bytes_per_ms;
}

}  // namespace host
