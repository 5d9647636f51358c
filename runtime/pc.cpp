#include "runtime/pc.h"

#include "machine/machine.h"

namespace pc {

namespace {
machine::Machine& M() { return *machine::g_machine; }
}  // namespace

uint8_t in(uint16_t port) { return M().in(port); }
void out(uint16_t port, uint8_t value) { M().out(port, value); }
uint8_t inUntil(uint16_t port, uint8_t mask, uint8_t want) { return M().inUntil(port, mask, want); }
void intr(uint8_t n, Regs& regs) { M().intr(n, regs); }
void cli() { M().cli(); }
void sti() { M().sti(); }
FarPtr codePointer(void (*procedure)()) { return M().codePointer(procedure); }

}  // namespace pc
