// The window front-end: an SDL2 window showing the machine's frames at a 4:3
// picture aspect (the largest whole scale that fits), host keys turned into
// PC scan codes, and the SDL2 audio device fed through a short queue.
// The only place SDL appears. Used by hostMain when --headless is not given.
//
// Keys the host keeps for itself (never passed to the PC):
//   Ctrl+F5        screenshot (the host saves the frame and the window's picture)
//   Pause          pause / resume
//   Tab            held: the machine runs as fast as it can
//   F11, Alt+Enter fullscreen on / off
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "machine/audio.h"
#include "machine/keyboard.h"
#include "machine/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

// What the user asked of the host since the last pump().
struct WindowEvents {
  bool closed = false;      // the window was closed
  bool screenshot = false;  // Ctrl+F5
  bool pause = false;       // Pause was pressed (toggles)
};

class Window {
 public:
  Window();
  ~Window();
  // Opens the window; false (with the reason) when no display is usable.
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

 private:
  void toggleFullscreen();
  void upload(const uint8_t* rgb, int w, int h);
  void draw();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  bool fullscreen_ = false;
  bool fast_held_ = false;
  Present present_ = Present::kNewest;
  // The two newest frames as RGB (kBlend), their times, and the virtual time
  // of the next display refresh.
  std::vector<uint8_t> rgb_, prev_rgb_, blend_;
  int rgb_w_ = 0, prev_w_ = 0;
  machine::ns_t rgb_ns_ = 0, prev_ns_ = 0, next_refresh_ns_ = 0, refresh_ns_ = 0;
};

// The SDL2 audio device. Opened by the machine's mixer when the program (or
// its sound kit) starts its sound; queue depth read by the pacing loop.
class SdlAudioSink : public machine::AudioSink {
 public:
  ~SdlAudioSink() override;
  // Whether an output device can be used at all (tried once).
  static bool available();
  static std::string deviceName();
  void open(const machine::AudioFormat& format) override;
  void write(const uint8_t* data, size_t bytes) override;
  void close() override;
  bool isOpen() const { return device_ != 0; }
  // Milliseconds of sound queued and not yet played.
  double queuedMs() const;
  // While fast-forwarding (to the end, a seek, Tab held), the stream is
  // dropped, not queued.
  void setDropping(bool dropping) { dropping_ = dropping; }
  // Paused: the device stops playing (silent) and keeps its queue.
  void setPaused(bool paused);
  // Forgets what is queued (sound catching up after a fast stretch).
  void clear();

 private:
  uint32_t device_ = 0;
  machine::AudioFormat format_;
  bool dropping_ = false;
};

}  // namespace host
