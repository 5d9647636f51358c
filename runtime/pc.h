// What a program sees of the PC it runs on: memory by segment and offset,
// I/O ports, software interrupts and the interrupt flag. These are the
// program's only way to the hardware (with the run-time library of
// runtime/rtl.h); each access costs virtual time as it would on the 486.
//
// Called from the programs' procedures, on the machine the program loader
// (runtime/loader.h) started them on. Nothing here names the machine
// itself: a program reaches its bus (machine/bus.h) and, through the calls
// below, the ports and the interrupt system.
#pragma once
#include <cstdint>

#include "machine/bus.h"
#include "machine/realmode.h"

namespace pc {

using FarPtr = machine::FarPtr;
using Regs = machine::Regs;

// Mem[seg:ofs] and MemW[seg:ofs].
inline uint8_t peek(uint16_t seg, uint16_t ofs) { return machine::g_bus->read8((uint32_t(seg) << 4) + ofs); }
inline void poke(uint16_t seg, uint16_t ofs, uint8_t v) { machine::g_bus->write8((uint32_t(seg) << 4) + ofs, v); }
inline uint16_t peekw(uint16_t seg, uint16_t ofs) {
  return uint16_t(peek(seg, ofs) | (peek(seg, uint16_t(ofs + 1)) << 8));
}
inline void pokew(uint16_t seg, uint16_t ofs, uint16_t v) {
  poke(seg, ofs, uint8_t(v));
  poke(seg, uint16_t(ofs + 1), uint8_t(v >> 8));
}
inline uint8_t peek(FarPtr p, uint16_t index = 0) { return peek(p.seg, uint16_t(p.ofs + index)); }
inline void poke(FarPtr p, uint16_t index, uint8_t v) { poke(p.seg, uint16_t(p.ofs + index), v); }

// Port[port].
uint8_t in(uint16_t port);
void out(uint16_t port, uint8_t value);

// Intr(n, regs): a software interrupt through the vector table.
void intr(uint8_t n, Regs& regs);

void cli();
void sti();

// @Procedure: the far address of a program procedure, to put into the
// vector table as an interrupt handler.
FarPtr codePointer(void (*procedure)());

}  // namespace pc
