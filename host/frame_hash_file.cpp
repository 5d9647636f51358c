#include "host/frame_hash_file.h"

#include <cerrno>
#include <cstdio>

namespace host {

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
  if (std::fputs(frameHashLine(frame, hasher_.hash(frame)).c_str(), out_.stream()) < 0) out_.fail(errno);
}

}  // namespace host
