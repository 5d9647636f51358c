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

struct sf_private_tag;  // libsndfile's SNDFILE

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
// turned into UTF-8, without the blanks at the end of each row (text
// memory alone cannot tell a blank printed there from the screen's own).
// With all_rows false, the empty rows at the bottom are left out.
std::string textScreen(machine::Machine& machine, bool all_rows);

// --wav: the sound as a RIFF WAV file (the 44-byte header of plain PCM) in
// the format the program opened: 8-bit unsigned or 16-bit signed, mono or
// stereo, written by libsndfile. A stream longer than a RIFF WAV can count
// (4 GiB, 6.7 hours of 44.1 kHz stereo) becomes RF64 when it ends: the
// same format with 64-bit sizes in a "ds64" chunk.
//
// The host prepares the sink before the run and finishes it after the
// mixer has closed it; open, write and close come from the mixer, write on
// its own thread in headless runs.
class WavSink : public machine::AudioSink {
 public:
  // The most sample bytes a RIFF WAV holds: its RIFF size (36 + data + a pad
  // byte) is 32 bits.
  static constexpr uint64_t kRiffDataLimit = 0xFFFFFFFFull - 36 - 1;
  // data_limit_bytes: where RF64 takes over (tests give a small one).
  explicit WavSink(std::string path, uint64_t data_limit_bytes = kRiffDataLimit)
      : out_(std::move(path)), limit_(data_limit_bytes) {}
  ~WavSink() override;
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
