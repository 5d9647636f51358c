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

// Batched bus work between device events. A loop whose passes each make
// the same number of reads and writes inside the same blocks says so here;
// then as many passes as end before the machine's next event (a retrace, a
// timer interrupt, a key) may be done on the blocks' bytes directly and
// their time spent in one step, exactly as if their accesses had gone one
// by one through peek and poke. The pass that reaches an event goes through
// peek and poke itself, so that the event, and any interrupt handler it
// runs, sees memory as it was after the accesses before it.
//
//   pc::BusRun run;
//   uint8_t* b = run.reads(block, size, 4);   // four reads a pass
//   run.writes(block, size, 1);               // and one write
//   n = run.passesBeforeEvent(left);          // 0: do one pass through peek/poke
//   ... n passes on b[] ...; run.spend(n);
//
// Called from the programs' innermost loops (the fire filter, the advert's
// logo, the morph's dots); the blocks' bytes stay valid for the whole run.
class BusRun {
 public:
  // `count` reads (writes) a pass somewhere in seg:ofs .. seg:ofs+size-1.
  // Returns the block's first byte, or nullptr where the block cannot be
  // reached directly (it wraps its segment or the address space, spans
  // memory of other costs, or is ROM to be written): the run then batches
  // nothing, and the loop goes access by access.
  uint8_t* reads(FarPtr block, uint32_t size, uint32_t count) { return add(block, size, count, false); }
  uint8_t* writes(FarPtr block, uint32_t size, uint32_t count) { return add(block, size, count, true); }
  // How many of the next passes, at most limit, end before the next event.
  uint32_t passesBeforeEvent(uint32_t limit) const {
    return direct_ ? machine::g_bus->accessesBeforeEvent(pass_ns_, limit) : 0;
  }
  // Spends the time of `passes` passes done directly (at most what
  // passesBeforeEvent allowed) in one step.
  void spend(uint32_t passes) { machine::g_bus->spend(pass_ns_ * passes); }

 private:
  uint8_t* add(FarPtr block, uint32_t size, uint32_t count, bool write) {
    machine::ns_t cost_ns = 0;
    uint8_t* bytes = block.ofs + size <= 0x10000u
                         ? machine::g_bus->directSpan((uint32_t(block.seg) << 4) + block.ofs, size, write, cost_ns)
                         : nullptr;
    if (!bytes) direct_ = false;
    pass_ns_ += cost_ns * count;
    return bytes;
  }
  machine::ns_t pass_ns_ = 0;
  bool direct_ = true;
};

// Port[port].
uint8_t in(uint16_t port);
void out(uint16_t port, uint8_t value);
// Reads the port until (value & mask) == want and returns the last value
// read: the loop  do v = in(port); while ((v & mask) != want);  read for
// read in virtual time, answered without going through each read where the
// port allows (input status 1: the retrace waits).
uint8_t inUntil(uint16_t port, uint8_t mask, uint8_t want);

// A polling loop whose passes only look:  while (pass()) {}  where a pass
// reads only what nothing but the machine's events changes (the DOS or
// BIOS time of day, the keyboard's port), and writes and logs nothing that
// a later pass would not write the same, so that from one event to the
// next every pass finds what the pass before it found, does the same and
// costs the same time. Run read for read in virtual time, with one saving:
// once a pass has gone through with no event or interrupt inside it, the
// passes after it that would end before the next event are not run again,
// their time spent at once, and the loop goes on with the pass that meets
// the event. Called by the programs' hold loops (the intro's waits on its
// clock and Esc).
void pollWhile(bool (*pass)());

// Intr(n, regs): a software interrupt through the vector table.
void intr(uint8_t n, Regs& regs);

void cli();
void sti();

// @Procedure: the far address of a program procedure, to put into the
// vector table as an interrupt handler.
FarPtr codePointer(void (*procedure)());

}  // namespace pc
