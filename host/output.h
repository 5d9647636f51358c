// What the hosts write out: PNG shots of frames, frame hashes, the text
// screen as UTF-8, and the WAV file of the program's sound. Used by both
// front-ends (headless and window).
#pragma once
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "machine/audio.h"
#include "machine/machine.h"
#include "machine/vga.h"

namespace host {

// A mode 13h frame becomes an 8-bit indexed PNG whose palette is the DAC
// (each six-bit component v as (v << 2) | (v >> 4)); a text frame an RGB PNG.
bool writePng(const machine::Frame& frame, const std::string& path, std::string& error);

// An RGB picture of any size (the window's picture for Ctrl+F5).
bool writePngRgb(const uint8_t* rgb, int width, int height, const std::string& path, std::string& error);

// A 64-bit hash of the frame's RGB image: each pixel (rows top to bottom)
// taken as the 24-bit value R | G << 8 | B << 16, two pixels to a 64-bit word
// (the later one in the upper half), FNV-1a a word at a time over four
// interleaved lanes (word i into lane i % 4), the lanes then folded into one
// with the pixel count. Equal pictures give equal hashes whatever palette
// indices drew them.
uint64_t frameHash(const machine::Frame& frame);

// --frame-hashes: a line "index seconds hash" for each frame, in frame
// order. The hashing runs on a thread of its own, a few frames behind the
// machine; the host hands each frame to add() and calls close() at the end.
class FrameHashFile {
 public:
  explicit FrameHashFile(std::string path) : path_(std::move(path)) {}
  ~FrameHashFile();
  bool open(std::string& error);
  void add(const machine::Frame& frame);
  // Waits for the frames still being hashed; false (with the reason) when
  // the file could not be written.
  bool close(std::string& error);

 private:
  void work();
  static constexpr size_t kSlots = 16, kBatch = 8;
  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<machine::Frame> slots_ = std::vector<machine::Frame>(kSlots);
  uint64_t added_ = 0, hashed_ = 0;  // frames handed over / written
  bool closing_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread worker_;
};

// The 80 x 25 text screen in machine memory, one line a row, code page 437
// turned into UTF-8. A row keeps what the console wrote on it, trailing
// blanks included, and loses the blanks beyond. With all_rows false, the
// empty rows at the bottom are left out.
std::string textScreen(machine::Machine& machine, bool all_rows);

// The sound as a RIFF WAV file in the format the program opened; the header
// gets its sizes when the stream ends.
class WavSink : public machine::AudioSink {
 public:
  explicit WavSink(std::string path) : path_(std::move(path)) {}
  ~WavSink() override;
  void open(const machine::AudioFormat& format) override;
  void write(const uint8_t* data, size_t bytes) override;
  void close() override;
  // Error of the last open or write ("" when all went well).
  const std::string& error() const { return error_; }

 private:
  void finishHeader();
  std::string path_;
  std::FILE* file_ = nullptr;
  machine::AudioFormat format_;
  uint64_t data_bytes_ = 0;
  std::string error_;
};

}  // namespace host
