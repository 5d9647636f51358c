// The program loader: what DOS's EXEC did for a program, on this machine.
//
// The hosts (and the tests) start a program with runProgram; a program
// whose data segment comes with it as bytes (the advert's palette, pictures,
// texts and tune) has it placed in memory with LoadDataImage, once, before
// anything else runs.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "machine/realmode.h"

namespace machine {
class Machine;
}

namespace runtime {

// Runs a program's main procedure on the machine: makes the machine the
// one the program talks to, starts the run-time library, calls main, and
// returns the exit code it ended with (through DOS, Halt, or by returning).
// The exit procedures run on every way out; the sound stream ends with the
// run. A MachineFault or HostStop propagates to the caller.
uint8_t runProgram(machine::Machine& machine, const std::function<void()>& main);

// Places a program's data segment in conventional memory the way DOS's
// loader did before the program's first instruction: the memory is taken
// from the free conventional memory and the bytes put there, in no virtual
// time. Returns where it starts (offset 0). A data segment over 64 KiB, or
// one the memory cannot hold, is a fault of the machine (DOS refused to
// load the program).
machine::FarPtr LoadDataImage(std::span<const uint8_t> image);

}  // namespace runtime
