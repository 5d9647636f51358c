// The sound kit's door into the machine. The kit is a driver: besides the
// programs' surface (runtime/pc.h, runtime/rtl.h) it reaches the machine
// itself, and only through this header: the mixer its player renders into,
// the clock, the vector table, the event log, and DOS's file services.
// Included by the kit's own parts, never by a program.
#pragma once
#include "machine/dos.h"
#include "machine/machine.h"

namespace soundkit::detail {

// The machine the kit's program runs on.
inline machine::Machine& TheMachine() { return *machine::g_machine; }
// The same, or nullptr where no program runs (a previous run's modules are
// let go when their machine may be gone).
inline machine::Machine* TheMachineIfAny() { return machine::g_machine; }

}  // namespace soundkit::detail
