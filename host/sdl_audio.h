// The SDL2 audio device the real-time front-end (host/realtime.h) plays the
// machine's sound on. Opened by the machine's mixer when the program (or its
// sound kit) starts its sound; written as virtual time passes (which the
// front-end keeps on the wall clock), with a lead of about 40 ms queued.
#pragma once
#include <cstdint>
#include <string>

#include "machine/audio.h"

namespace host {

class SdlAudioSink : public machine::AudioSink {
 public:
  // program names the messages ("intro: ...").
  explicit SdlAudioSink(std::string program) : program_(std::move(program)) {}
  ~SdlAudioSink() override;
  // Whether an output device can be used at all (tried once, when the window
  // host starts); false with the reason when SDL offers none.
  static bool available(std::string& why);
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
  static constexpr double kLeadMs = 40, kMaxQueuedMs = 150;
  std::string program_;
  uint32_t device_ = 0;
  machine::AudioFormat format_;
  bool dropping_ = false;
  bool refused_ = false;  // the device would not open: said once, not tried again
};

}  // namespace host
