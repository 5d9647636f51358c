// The --wav writer. Made, fed and named by host/outputs.cpp.
#pragma once
#include <cstdint>
#include <string>

#include "host/output_file.h"
#include "machine/audio.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace host {

// --wav: the sound as a RIFF WAV file (the 44-byte header of plain PCM) in
// the format the program opened: 8-bit unsigned or 16-bit signed, mono or
// stereo, written by libsndfile. A stream longer than a RIFF WAV can count
// (4 GiB, 6.7 hours of 44.1 kHz stereo) becomes RF64 when it ends: the
// same format with 64-bit sizes in a "ds64" chunk.
//
// Outputs prepares the sink before the run and finishes it after the mixer
// has closed it; open, write and close come from the mixer (through the
// run's audio sink), write on the mixer's own thread in headless runs.
class WavSink : public machine::AudioSink {
 public:
  // The most sample bytes a RIFF WAV holds: its RIFF size (36 + data + a pad
  // byte) is 32 bits.
  static constexpr uint64_t kRiffDataLimit = 0xFFFFFFFFull - 36 - 1;
  // data_limit_bytes: where RF64 takes over (tests give a small one).
  explicit WavSink(std::string path, uint64_t data_limit_bytes = kRiffDataLimit)
      : out_(std::move(path)), limit_(data_limit_bytes) {}
  ~WavSink() override;
  // Before the run: makes the file; false with the reason (a pipe is
  // refused: the header is completed at the end).
  bool prepare(std::string& error);
  void open(const machine::AudioFormat& format) override;
  void write(const uint8_t* data, size_t bytes) override;
  void close() override;
  // A stream that was never opened (no sound in the whole run) gives a WAV
  // of no samples in the mixer's default format.
  bool finish(std::string& error);

 private:
  void toRf64();
  OutputFile out_;
  uint64_t limit_;
  sf_private_tag* sf_ = nullptr;
  bool opened_ = false;
  machine::AudioFormat format_;
  uint64_t data_bytes_ = 0;
};

}  // namespace host
