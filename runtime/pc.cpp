/*
 * Forwards a program's port and interrupt calls to the global machine, looked up at each call, so
 * one must be set first.
 */
#include "runtime/pc.h"

#include "machine/machine.h"

namespace pc {

namespace {
machine::Machine& M() { return *machine::g_machine; }
}  // namespace

uint8_t in(uint16_t port) { return M().in(port); }
void out(uint16_t port, uint8_t value) { M().out(port, value); }
uint8_t inUntil(uint16_t port, uint8_t mask, uint8_t want) { return M().inUntil(port, mask, want); }

void pollWhile(bool (*pass)()) {
  machine::Machine& m = M();
  for (;;) {
    const uint64_t services = m.servicesRun();
    const machine::ns_t start_ns = m.clock.now_ns();
    if (!pass()) return;
    const machine::ns_t pass_ns = m.clock.now_ns() - start_ns;
    // A service that ran during the pass may have changed what it reads, so the pass can't stand
    // for later ones.
    if (m.servicesRun() != services || pass_ns == 0) continue;
    // The passes like this one that end before the next event.
    const uint32_t same = m.accessesBeforeEvent(pass_ns, UINT32_MAX);
    // With 300 ns passes and 5 that fit, the clock moves 1500 ns at once.
    if (same) m.clock.advance(machine::ns_t(same) * pass_ns);
  }
}
void intr(uint8_t n, Regs& regs) { M().intr(n, regs); }
void cli() { M().cli(); }
void sti() { M().sti(); }
FarPtr codePointer(void (*procedure)()) { return M().codePointer(procedure); }

}  // namespace pc
