// What the real-mode processor and the software on it share with the
// machine: the far pointer (segment and offset) and the register set as
// software interrupts see it. Used by the machine's devices and services and
// by the programs' surface (runtime/pc.h) alike.
#pragma once
#include <cstdint>

namespace machine {

struct FarPtr {
  uint16_t seg = 0;
  uint16_t ofs = 0;
  constexpr uint32_t linear() const { return (uint32_t(seg) << 4) + ofs; }
  constexpr bool isNull() const { return seg == 0 && ofs == 0; }
  constexpr bool operator==(const FarPtr&) const = default;
};

// The 8086 register set as software interrupts see it.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;
  static constexpr uint16_t kCarry = 0x0001, kZero = 0x0040, kInterrupt = 0x0200;
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
  void setBl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void setCh(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
  void setCl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
  void setDh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
  void setDl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
  bool zero() const { return flags & kZero; }
  bool carry() const { return flags & kCarry; }
  void setFlag(uint16_t f, bool on) { flags = on ? uint16_t(flags | f) : uint16_t(flags & ~f); }
};

// Thrown through the program's stack when it ends through DOS (function 4Ch
// or a Ctrl-C/Ctrl-Break termination); the program loader catches it.
struct ProgramExit {
  uint8_t code;
};

}  // namespace machine
