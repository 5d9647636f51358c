#include "host/frame_hash_file.h"

#include <cerrno>
#include <cstdio>

#include "host/frame_hash.h"

namespace host {

FrameHashFile::~FrameHashFile() { stopWorker(); }

bool FrameHashFile::open(std::string& error) {
  if (!out_.open(error)) return false;
  if (!out_.stream()) {
    out_.commit(error);  // the reason, and nothing left behind
    return false;
  }
  worker_ = std::thread([this] { work(); });
  return true;
}

void FrameHashFile::add(const machine::Frame& frame) {
  if (!worker_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return added_ - hashed_ < kSlots; });
  lock.unlock();
  // A free slot: the worker is past it. The slot before it is the machine's
  // own to read: the worker only reads, and only this thread writes.
  const size_t slot = added_ % kSlots;
  repeats_[slot] = added_ > 0 && machine::samePicture(frame, slots_[(added_ - 1) % kSlots]);
  slots_[slot] = frame;
  lock.lock();
  ++added_;
  // The worker is woken for a batch, not for every frame.
  if (added_ - hashed_ >= kBatch) changed_.notify_all();
}

void FrameHashFile::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return added_ - hashed_ >= kBatch || closing_; });
    if (hashed_ == added_) return;  // closing, and every frame written
    while (hashed_ < added_) {  // the batch and whatever came meanwhile
      lock.unlock();
      const machine::Frame& f = slots_[hashed_ % kSlots];
      if (!repeats_[hashed_ % kSlots]) last_hash_ = frameHash(f);
      // After a failed write the file will not be kept: the frames are only
      // taken off the queue.
      if (!out_.failed() && std::fputs(frameHashLine(f, last_hash_).c_str(), out_.stream()) < 0) out_.fail(errno);
      lock.lock();
      ++hashed_;
      if (added_ - hashed_ == kSlots - 1) changed_.notify_all();  // the machine may wait for this slot
    }
  }
}

void FrameHashFile::stopWorker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

bool FrameHashFile::finish(std::string& error) {
  stopWorker();
  return out_.commit(error);
}

}  // namespace host
