// The machine's sound path. Sources (the sound kit's module player, the OPL2)
// render spans of virtual time when the mixer asks; the mixer asks as virtual
// time advances and hands the mixed stream to the host's sink (the SDL audio
// device, a WAV file, a recorder, or nothing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/clock.h"

namespace machine {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Called by Mixer::advanceTo as virtual time passes: add `frames` stereo
  // frames (interleaved left, right; full scale +-32767) at rate_hz into mix.
  // The span ends at virtual time end_ns and starts frames / rate_hz earlier.
  virtual void mixSpan(int32_t* mix, size_t frames, uint32_t rate_hz, ns_t end_ns) = 0;
  // Called instead of mixSpan for a span nobody hears (the stream has no
  // sink, or the device is closed): the source keeps its place in time
  // without rendering. Most sources have nothing to do.
  virtual void skipSpan(size_t frames, uint32_t rate_hz, ns_t end_ns) {}
};

// The format of the output device, as the program (or its sound kit) opened it.
struct AudioFormat {
  uint32_t rate_hz = 48000;
  uint8_t channels = 2;  // 1 or 2
  uint8_t bits = 16;     // 8 (unsigned) or 16 (signed)
};

// Where the mixed stream goes. Implemented by the hosts.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void open(const AudioFormat& format) = 0;
  // Interleaved samples in the opened format: bytes as the device takes them.
  virtual void write(const uint8_t* data, size_t bytes) = 0;
  virtual void close() = 0;
};

}  // namespace machine
