// What the hosts write out: PNG shots of frames, frame hashes, the text
// screen as UTF-8, and the WAV file of the program's sound. Used by both
// front-ends (headless and window).
//
// Every output is an OutputFile: created before the run (so that a missing
// or unwritable folder is found before any time is spent), written under a
// temporary name beside the asked one, and given the asked name only when
// it is complete, after the run. A file that could not be written whole
// leaves nothing behind, and the asked name keeps what it held before.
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

// One output file. Errors read "cannot write PATH: reason", one line.
//
// A name that is a device or a pipe (/dev/null, /dev/stdout on a terminal
// or a pipe, a FIFO) is written as it is, with no temporary; a FIFO that
// nobody reads is refused at once instead of waiting for a reader. A
// symbolic link is followed: the file it names gets the output.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Called by each output before the run: creates the temporary file.
  bool open(std::string& error);
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Whether the file takes seeks (false for a pipe): formats whose header
  // is completed at the end need them.
  bool seekable() const;
  // Buffered writing to fd() (made on first use).
  std::FILE* stream();

  // A writer notes what went wrong (an errno, or a reason); the first is
  // kept, and the file will not get its name.
  void fail(int err);
  void fail(const std::string& reason);
  bool failed() const { return !reason_.empty(); }

  // Called by the output once it is complete, after the run: flushes, syncs
  // and closes the file, then gives it its name. False with the first error
  // (and nothing left of the temporary) when anything went wrong.
  bool commit(std::string& error);
  // Gives up: the temporary is removed (also what the destructor does).
  void discard();
  const std::string& path() const { return path_; }

 private:
  bool close();
  std::string path_;    // as asked
  std::string target_;  // what the rename replaces: path_ with links followed
  std::string temp_;    // "" when written in place
  int fd_ = -1;
  std::FILE* file_ = nullptr;
  std::string reason_;
};

// A mode 13h frame becomes an 8-bit indexed PNG whose palette is the DAC
// (each six-bit component v as (v << 2) | (v >> 4)); a text frame an RGB PNG.
// Into an open output (--shot, committed after the run), or to a path,
// complete or not at all (Ctrl+F5, tests).
bool writePng(const machine::Frame& frame, OutputFile& out);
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
// machine; the host opens the file before the run, hands each frame to
// add() and calls finish() after it.
class FrameHashFile {
 public:
  explicit FrameHashFile(std::string path) : out_(std::move(path)) {}
  ~FrameHashFile();  // without finish(): nothing is left under the name
  bool open(std::string& error);
  void add(const machine::Frame& frame);
  // Waits for the frames still being hashed and gives the file its name;
  // false (with the reason) when it could not be written.
  bool finish(std::string& error);

 private:
  void work();
  void stopWorker();
  static constexpr size_t kSlots = 16, kBatch = 8;
  OutputFile out_;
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
