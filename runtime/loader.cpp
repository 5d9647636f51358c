/*
 * Points the global machine and bus at one machine for the length of a run, and turns the
 * program's end into an exit code or a rethrown exception. Loading a data image works on that same
 * global machine, so one must be set by then.
 */
#include "runtime/loader.h"

#include <cstring>

#include "machine/machine.h"
#include "runtime/rtl.h"

namespace runtime {

uint8_t runProgram(machine::Machine& machine, const std::function<void()>& main) {
  // Put back on the way out instead of cleared, so that a run started inside another leaves the
  // outer one's globals intact.
  machine::Machine* previous = machine::g_machine;
  machine::Bus* previous_bus = machine::g_bus;
  machine::g_machine = &machine;
  machine::g_bus = &machine;
  uint8_t code = 0;
  try {
    rtl::StartProgram();
    main();
    // Stays inside the try, so that a ProgramExit thrown here is caught below like one from main.
    rtl::Halt(0);  // falling off the end of the main program
  } catch (const machine::ProgramExit& e) {
    code = e.code;
    rtl::RunExitProcs();
  } catch (...) {
    machine.flushAudio();
    machine::g_machine = previous;
    machine::g_bus = previous_bus;
    throw;
  }
  machine.log("\"event\":\"exit\",\"code\":" + std::to_string(code));
  machine.finishSound();
  machine::g_machine = previous;
  machine::g_bus = previous_bus;
  return code;
}

machine::FarPtr LoadDataImage(std::span<const uint8_t> image) {
  machine::Machine& m = *machine::g_machine;
  if (image.size() > 0xFFFF) throw machine::MachineFault("the program's data segment is larger than 64 KiB");
  const machine::FarPtr seg = m.memory.allocate(uint32_t(image.size()));
  if (seg.isNull()) throw machine::MachineFault("not enough memory to load the program");
  std::memcpy(m.memory.data() + seg.linear(), image.data(), image.size());
  return seg;
}

}  // namespace runtime
