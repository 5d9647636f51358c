// The --frame-hashes writer. Made, fed and named by host/outputs.cpp.
#pragma once
#include <string>

#include "host/frame_hash.h"
#include "host/output_file.h"
#include "machine/vga.h"

namespace host {

// A line "index seconds hash" (host/frame_hash.h) for each frame, in frame
// order, hashed on the machine's thread a few frames after the machine
// hands it over (a thread of its own cost more processor time in copies and
// hand-overs than the hashing it moved off the machine's). Outputs opens the
// file before the run, hands each frame to add() as the machine takes it
// and calls finish() after the run.
class FrameHashFile {
 public:
  explicit FrameHashFile(std::string path);
  bool open(std::string& error);  // false, with the reason: nothing is written
  void add(const machine::Frame& frame);
  // The last frames' lines, then the file its name; false (with the
  // reason) when it could not be written. Without it, nothing is left
  // under the name.
  bool finish(std::string& error);

 private:
  void write(FrameHasher::Stamp frame, uint64_t hash);

  OutputFile out_;
  FrameHasher hasher_;
};

}  // namespace host
