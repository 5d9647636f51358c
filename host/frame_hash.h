// The hash of a frame's picture: what --frame-hashes writes for every frame
// (host/frame_hash_file.h), what the web page's test mode gives for its
// frames, and what the tests and benchmarks compare runs by. Free of files,
// threads and libraries: the machine's Frame in, 64 bits out.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/vga.h"

namespace host {

// A 64-bit hash of the frame's RGB image: each pixel (rows top to bottom)
// taken as the 24-bit value R | G << 8 | B << 16, two pixels to a 64-bit word
// (the later one in the upper half), FNV-1a a word at a time over four
// interleaved lanes (word i into lane i % 4), the lanes then folded into one
// with the pixel count. Equal pictures give equal hashes whatever palette
// indices drew them.
uint64_t frameHash(const machine::Frame& frame);
// frameHash of n frames at once: out[i] is frames[i]'s. Where the processor
// has AVX-512, mode 13h frames are hashed four at a time, about half again
// as fast as one by one (a frame alone is bound by its lanes' chain of
// multiplies).
void frameHashes(const machine::Frame* const* frames, size_t n, uint64_t* out);

// frameHash for the frames of a run, one after another, each frame's hash
// handed to done with the frame's stamp, in frame order. A frame that shows
// the picture of the one before it (most frames of a still scene) gets that
// one's hash without its pixels being read again; the pictures that differ
// are kept until kBatch of them can be hashed together (frameHashes), so a
// hash comes a few frames late, and the last ones when flush() is called.
// Made by whoever hashes a run's frames (host/frame_hash_file.h), fed each
// frame in turn, and flushed after the last.
class FrameHasher {
 public:
  static constexpr size_t kBatch = 4;
  struct Stamp {
    uint64_t index;
    machine::ns_t time_ns;
  };
  using Done = std::function<void(Stamp, uint64_t hash)>;
  explicit FrameHasher(Done done) : done_(std::move(done)) {}
  void add(const machine::Frame& frame);
  void flush();

 private:
  // Frames of a still picture after a new one are held back at most this
  // many at a time.
  static constexpr size_t kMostWaiting = 256;
  struct Waiting {
    Stamp stamp;
    size_t pending;  // the picture it shows: pending_slot_[pending]
  };
  Done done_;
  // The pictures not hashed yet (pending_ of them, oldest first) and the
  // last picture added (hashed or not), in kBatch slots.
  std::array<machine::Frame, kBatch> slots_;
  size_t pending_slot_[kBatch] = {};
  size_t pending_ = 0;
  int last_ = -1;          // slot, or none yet
  uint64_t last_hash_ = 0;  // the last picture's hash, once it is hashed
  std::vector<Waiting> waiting_;  // frames whose hashes are not known yet
};
// The frame's line as --frame-hashes writes it and the page's test mode
// gives it: "index seconds hash\n" (seconds to the microsecond, the hash in
// 16 hex digits).
std::string frameHashLine(const machine::Frame& frame);
// The same line for a frame whose hash is known already.
std::string frameHashLine(FrameHasher::Stamp frame, uint64_t hash);

}  // namespace host
