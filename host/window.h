// The window front-end: an SDL2 window showing the newest frame at a 4:3
// picture aspect (the largest whole scale that fits), host keys turned into
// PC scan codes, and the SDL2 audio device fed through a short queue.
// The only place SDL appears. Used by hostMain when --headless is not given.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/audio.h"
#include "machine/keyboard.h"
#include "machine/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

class Window {
 public:
  Window();
  ~Window();
  // Opens the window; false (with the reason) when no display is usable.
  bool open(const std::string& title, bool fullscreen, int scale, std::string& error);
  void present(const machine::Frame& frame);
  // Passes host keys to the keyboard; returns false once the user closed the
  // window.
  bool pump(machine::Keyboard& keyboard);
  bool isOpen() const { return window_ != nullptr; }

 private:
  void toggleFullscreen();
  void draw();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  bool fullscreen_ = false;
  std::vector<uint8_t> rgb_;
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
  // While fast-forwarding to the end, the stream is dropped, not queued.
  void setDropping(bool dropping) { dropping_ = dropping; }

 private:
  uint32_t device_ = 0;
  machine::AudioFormat format_;
  bool dropping_ = false;
};

}  // namespace host
