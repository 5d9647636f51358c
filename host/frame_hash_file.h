// The --frame-hashes writer. Made, fed and named by host/outputs.cpp.
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/output_file.h"
#include "machine/vga.h"

namespace host {

// A line "index seconds hash" (host/frame_hash.h) for each frame, in frame
// order. The hashing runs on a thread of its own, a few frames behind the
// machine; Outputs opens the file before the run, hands each frame to add()
// as the machine takes it and calls finish() after the run.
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
  // Whether a slot's frame shows the picture of the frame before it (most
  // frames of a still scene): its hash is that one's, not worked out again.
  std::array<bool, kSlots> repeats_{};
  uint64_t last_hash_ = 0;  // the worker's, of the frame it wrote last
  uint64_t added_ = 0, hashed_ = 0;  // frames handed over / written
  bool closing_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread worker_;
};

}  // namespace host
