/*
 * Keeps only the used blocks, sorted by segment; free space is whatever gaps lie between them, so
 * releasing a block merges it with free neighbours simply by erasing its entry.
 */
#include "machine/memory.h"

#include <algorithm>

namespace machine {

Memory::Memory() : bytes_(kSize, 0) {}

FarPtr Memory::allocate(uint32_t bytes) {
  if (bytes == 0 || bytes > 0xFFFF) return {};
  uint32_t paragraphs = (bytes + 15) / 16;
  uint32_t candidate = kHeapStartSeg;
  size_t insert_at = 0;
  for (size_t i = 0; i <= used_.size(); ++i) {
    // After the last block, the gap runs to the heap's end.
    uint32_t limit = i < used_.size() ? used_[i].seg : heap_end_seg_;
    if (candidate + paragraphs <= limit) {
      insert_at = i;
      // Inserting before the block that bounds the gap keeps the order this walk relies on.
      used_.insert(used_.begin() + insert_at, Block{uint16_t(candidate), paragraphs});
      return FarPtr{uint16_t(candidate), 0};
    }
    if (i < used_.size()) candidate = used_[i].seg + used_[i].paragraphs;
  }
  return {};
}

bool Memory::release(FarPtr block) {
  if (block.ofs != 0) return false;
  auto it = std::find_if(used_.begin(), used_.end(), [&](const Block& b) { return b.seg == block.seg; });
  if (it == used_.end()) return false;
  used_.erase(it);
  return true;
}

void Memory::setHeapEnd(uint16_t end_seg) {
  heap_end_seg_ = std::clamp<uint16_t>(end_seg, kHeapStartSeg, kHeapEndSeg);
}

uint32_t Memory::freeBytes() const {
  uint32_t used = 0;
  for (const Block& b : used_) used += b.paragraphs;
  // Sums all gaps, so one request this large may still fail; an empty default heap gives 0x9000 *
  // 16 = 589824.
  return (uint32_t(heap_end_seg_ - kHeapStartSeg) - used) * 16;
}

}  // namespace machine
