// hostMain: the command line, the DOS current folder, the front-end, the
// outputs, the run, and the exit code. What each does is in its own file:
// options.h, dos_folder.h, headless.h and realtime.h (behind frontend.h),
// outputs.h, run.h; version.h for --version.
#include "host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "host/dos_folder.h"
#include "host/headless.h"
#include "host/output_file.h"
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

namespace {

int runHost(int argc, char** argv, const Program& program, WallClock& wall_clock) {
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
  o.dos = dos.machineFolders();
  if (!(error = outputRefusal(program, o)).empty()) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return 2;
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

  Run run(program, o, *frontend, outputs, wall_clock);
  run.machine().log(dos.logFields());
  int code = run.execute();
  machine::Machine& m = run.machine();
  const bool ok = outputs.finish(m, error);
  // The first output that could not be written is the one line told.
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    if (code == 0) code = 1;
  }
  // The closing lines stay in the terminal after the window is gone; a
  // standard output that cannot take them (its reader has gone) is told,
  // unless a line was said already.
  if (run.ended() && m.vga.mode() == machine::VideoMode::Text80x25) {
    errno = 0;
    if ((std::fputs(textScreen(m, false).c_str(), stdout) < 0 || std::fflush(stdout) != 0) && ok &&
        run.message().empty()) {
      std::fprintf(stderr, "%s: cannot write the closing text to the standard output: %s\n", program.name,
                   std::strerror(errno ? errno : EIO));
      if (code == 0) code = 1;
    }
  }
  return code;
}

}  // namespace

int hostMain(int argc, char** argv, const Program& program, WallClock& wall_clock) {
  StopSignals signals(program.name);
  // What unwinds from here has removed every output it had not finished.
  try {
    return runHost(argc, argv, program, wall_clock);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: the host ran out of memory; what it had not finished is removed\n", program.name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the host failed (%s); what it had not finished is removed\n", program.name,
                 shownName(e.what()).c_str());
  }
  return 1;
}

}  // namespace host
