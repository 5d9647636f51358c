#include "runtime/pc.h"

#include "machine/machine.h"

namespace pc {

namespace {
machine::Machine& M() { return *machine::g_machine; }
}  // namespace

uint8_t in(uint16_t port) { return M().in(port); }
void out(uint16_t port, uint8_t value) { M().out(port, value); }
void intr(uint8_t n, Regs& regs) { M().intr(n, regs); }
void cli() { M().cli(); }
void sti() { M().sti(); }
FarPtr codePointer(void (*procedure)()) { return M().codePointer(procedure); }

}  // namespace pc
