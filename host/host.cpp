// hostMain: the command line, the DOS current folder, the front-end, the
// outputs, the run, and the exit code. What each does is in its own file:
// options.h, dos_folder.h, headless.h and realtime.h (behind frontend.h),
// outputs.h, run.h; version.h for --version.
#include "host/host.h"

#include <cstdio>
#include <memory>

#include "host/dos_folder.h"
#include "host/headless.h"
#include "host/options.h"
#include "host/outputs.h"
#include "host/realtime.h"
#include "host/run.h"
#include "host/signals.h"
#include "host/text_screen.h"
#include "host/version.h"
#include "machine/machine.h"

namespace host {

int hostMain(int argc, char** argv, const Program& program) { return hostMain(argc, argv, program, systemWallClock()); }

int hostMain(int argc, char** argv, const Program& program, WallClock& wall_clock) {
  StopSignals signals;
  HostOptions o;
  std::string error;
  const bool parsed = parseOptions(argc, argv, o, error);
  if (parsed && o.version) {
    std::fputs(versionText(program).c_str(), stdout);
    return 0;
  }
  const DosFolder dos = chooseDosFolder(
      processQuery(PCDEMOS_PROJECT, program.name, program.data_file ? program.data_file : "", o.dir));
  if (parsed && o.help) {
    std::fputs((usage(program.name) + dos.describe()).c_str(), stdout);
    return 0;
  }
  if (!parsed || !(error = refusal(program, o)).empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return 2;
  }
  if (!dos.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name, dos.error.c_str());
    return o.dir.empty() ? 1 : 2;
  }
  // The window first: with none to be had the run does not start, and no
  // output file is made.
  std::unique_ptr<Frontend> frontend;
  if (o.headless) {
    frontend = std::make_unique<Headless>();
  } else if (!(frontend = Realtime::open(program.name, o, wall_clock, error))) {
    std::fprintf(stderr, "%s: no window can be opened (%s); --headless runs without one\n", program.name,
                 error.c_str());
    return 2;
  }
  Outputs outputs(o);
  if (!outputs.open(error) || !makeDosFolder(dos, error)) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return 1;
  }

  o.dos = dos.machineFolders();
  Run run(program, o, *frontend, outputs, wall_clock);
  run.machine().log(dos.logFields());
  int code = run.execute();
  machine::Machine& m = run.machine();
  const bool ok = outputs.finish(m, error);
  // The closing lines stay in the terminal after the window is gone.
  if (run.ended() && m.vga.mode() == machine::VideoMode::Text80x25) std::fputs(textScreen(m, false).c_str(), stdout);
  // The first output that could not be written is the one line told.
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    if (code == 0) code = 1;
  }
  return code;
}

}  // namespace host
