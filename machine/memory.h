// Memory: the real-mode address space of the virtual PC.
//
// One array of 1 MiB + 64 KiB. A segment:offset address is segment * 16 +
// offset; with the A20 gate off (the default, as under plain DOS) addresses
// past 1 MiB wrap to 0, so no far pointer can reach outside the array.
//
//   0000:0000  interrupt vector table (256 far pointers)
//   0040:0000  BIOS data area
//   0800:0000  program code (native routines of the programs get addresses here)
//   1000:0000  conventional memory heap, up to 9FFF:000F
//   A000:0000  VGA graphics memory (mode 13h: 64000 bytes used)
//   B800:0000  VGA text memory (mode 03h: 80 x 25 character/attribute words)
//   C000:0000  ROM (video BIOS, system BIOS); writes are ignored
//   F000:FA6E  the BIOS 8 x 8 character set, characters 0-127
//
// The heap hands out paragraph-aligned blocks as far pointers (offset 0) from
// conventional memory, first fit; a request it cannot meet gets the null
// pointer 0000:0000, as the run-time library's GetMem reports to its caller.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "machine/realmode.h"

namespace machine {

class Memory {
 public:
  static constexpr uint32_t kSize = 0x110000;  // 1 MiB + 64 KiB
  static constexpr uint32_t kRomStart = 0xC0000;
  static constexpr uint32_t kVideoStart = 0xA0000;
  static constexpr uint32_t kVideoEnd = 0xC0000;
  static constexpr uint16_t kHeapStartSeg = 0x1000;
  static constexpr uint16_t kHeapEndSeg = 0xA000;

  Memory();

  // Linear address of seg:ofs with the A20 wrap applied.
  uint32_t linear(uint16_t seg, uint16_t ofs) const {
    uint32_t lin = (uint32_t(seg) << 4) + ofs;
    return a20_ ? lin : (lin & 0xFFFFF);
  }
  uint32_t wrap(uint32_t lin) const { return a20_ ? (lin % kSize) : (lin & 0xFFFFF); }
  void setA20(bool on) { a20_ = on; }

  // Raw access without time: for devices (the VGA scanning out, the BIOS
  // during set-up) and tests. Programs go through the machine's bus.
  uint8_t raw(uint32_t lin) const { return bytes_[lin]; }
  void setRaw(uint32_t lin, uint8_t v) { bytes_[lin] = v; }
  uint16_t raw16(uint32_t lin) const { return uint16_t(bytes_[lin] | (bytes_[wrap(lin + 1)] << 8)); }
  void setRaw16(uint32_t lin, uint16_t v) {
    bytes_[lin] = uint8_t(v);
    bytes_[wrap(lin + 1)] = uint8_t(v >> 8);
  }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

  static bool isRom(uint32_t lin) { return lin >= kRomStart && lin < 0x100000; }
  static bool isVideo(uint32_t lin) { return lin - kVideoStart < kVideoEnd - kVideoStart; }

  // Heap, called by the run-time library's GetMem and FreeMem. Sizes are in
  // bytes (1 to 65535); blocks are rounded up to whole paragraphs.
  FarPtr allocate(uint32_t bytes);
  // Releases a block given as allocate returned it; a pointer that is not a
  // live block is ignored (and reported false) rather than corrupting the heap.
  bool release(FarPtr block);
  // Limits the heap to end at this segment (tests and small-memory machines).
  void setHeapEnd(uint16_t end_seg);
  uint32_t freeBytes() const;

 private:
  struct Block {
    uint16_t seg;
    uint32_t paragraphs;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Block> used_;  // sorted by segment
  uint16_t heap_end_seg_ = kHeapEndSeg;
  bool a20_ = false;
};

}  // namespace machine
