// The time of day as a program asks for it, for the tests of the BIOS tick
// count and of DOS's clock: called inside a run.
#pragma once
#include <cstdint>

#include "runtime/pc.h"

namespace testing_pc {

struct DosClock {
  int h, m, s, hs;
};

// int 21h function 2Ch: hours, minutes, seconds, hundredths.
inline DosClock dosTime() {
  pc::Regs r;
  r.ax = 0x2C00;
  pc::intr(0x21, r);
  return {r.ch(), r.cl(), r.dh(), r.dl()};
}

// The BIOS tick count at 0040:006C.
inline uint32_t ticks() { return uint32_t(pc::peekw(0x40, 0x6C) | (pc::peekw(0x40, 0x6E) << 16)); }

}  // namespace testing_pc
