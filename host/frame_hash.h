// The hash of a frame's picture: what --frame-hashes writes for every frame
// (host/frame_hash_file.h), what the web page's test mode gives for its
// frames, and what the tests and benchmarks compare runs by. Free of files,
// threads and libraries: the machine's Frame in, 64 bits out.
#pragma once
#include <cstdint>
#include <string>

#include "machine/vga.h"

namespace host {

// A 64-bit hash of the frame's RGB image: each pixel (rows top to bottom)
// taken as the 24-bit value R | G << 8 | B << 16, two pixels to a 64-bit word
// (the later one in the upper half), FNV-1a a word at a time over four
// interleaved lanes (word i into lane i % 4), the lanes then folded into one
// with the pixel count. Equal pictures give equal hashes whatever palette
// indices drew them.
uint64_t frameHash(const machine::Frame& frame);
// frameHash for the frames of a run, one after another: a frame that shows
// the picture of the one before it (most frames of a still scene) gets
// that one's hash without its pixels being read again. Made by whoever
// hashes a run's frames (host/frame_hash_file.h) and fed each in turn.
class FrameHasher {
 public:
  uint64_t hash(const machine::Frame& frame);

 private:
  machine::Frame last_;  // the last frame hashed, and its hash
  uint64_t last_hash_ = 0;
  bool have_last_ = false;
};
// The frame's line as --frame-hashes writes it and the page's test mode
// gives it: "index seconds hash\n" (seconds to the microsecond, the hash in
// 16 hex digits).
std::string frameHashLine(const machine::Frame& frame);
// The same line for a frame whose hash is known already (the picture of
// the frame before it, shown again).
std::string frameHashLine(const machine::Frame& frame, uint64_t hash);

}  // namespace host
