#include "host/frame_hash_file.h"

#include <cerrno>
#include <cstdio>

namespace host {

FrameHashFile::FrameHashFile(std::string path)
    : out_(std::move(path)), hasher_([this](FrameHasher::Stamp frame, uint64_t hash) { write(frame, hash); }) {}

bool FrameHashFile::open(std::string& error) {
  if (!out_.open(error)) return false;
  if (!out_.stream()) {
    out_.commit(error);  // the reason, and nothing left behind
    return false;
  }
  return true;
}

void FrameHashFile::add(const machine::Frame& frame) {
  // After a failed write the file will not be kept: the frames are only
  // counted past.
  if (!out_.stream() || out_.failed()) return;
  hasher_.add(frame);
}

void FrameHashFile::write(FrameHasher::Stamp frame, uint64_t hash) {
  if (out_.failed()) return;
  if (std::fputs(frameHashLine(frame, hash).c_str(), out_.stream()) < 0) out_.fail(errno);
}

bool FrameHashFile::finish(std::string& error) {
  if (out_.stream() && !out_.failed()) hasher_.flush();
  return out_.commit(error);
}

}  // namespace host
