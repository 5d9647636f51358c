// The host side of a program: builds the virtual PC, connects a front-end
// (a window with sound, or headless with recordings), runs the program and
// leaves with its exit code. The programs' entries live here, with the
// host: host/programs/NAME.cpp says which program an executable (or a page
// module) runs, and host/programs/main.cpp is the native entry:
//
//   int main(int argc, char** argv) { return host::hostMain(argc, argv, host::thisProgram()); }
#pragma once
#include <string>
#include <vector>

#include "host/wall_clock.h"

namespace host {

struct Program {
  const char* name;   // for messages: "intro", "bbsad"
  void (*main)();     // the program's main procedure, run on the machine
  // It shows until Esc is pressed and never ends by itself (bbsad): a
  // headless run of it needs an end (host/run.h).
  bool until_esc = false;
  // The file the program reads and never writes, found beside the
  // executable or in the installed data folder when the DOS current folder
  // has none ("moduul.s3m"); nullptr for none (host/dos_folder.h).
  const char* data_file = nullptr;
  // The libraries of the program's own and their versions, one a line
  // without the last newline ("libopenmpt 0.6.9"), for --version; nullptr
  // for none (host/version.h).
  std::string (*libraries)() = nullptr;
  // The files it reads or writes in the DOS current folder, with what they
  // are to it ("module"): no output may be one of them, nor the data file
  // where it is found (host/outputs.h).
  struct File {
    const char* name;
    const char* what;
  };
  std::vector<File> files = {};
};

// The program this executable or page module runs: defined once in each,
// by host/programs/NAME.cpp.
const Program& thisProgram();

// Parses the host options (see options.h; --help and --version print and
// return 0), chooses the DOS current folder (host/dos_folder.h), runs the
// program and returns the process exit code: the program's own code when
// it ended through DOS; 0 when --until ended the run; 2 for a wrong command
// line (--dir naming no folder), a headless run with no end, or when no
// window can be opened (nothing is run nor written then); 3 when a
// headless program waits for a key the script does not give; 4 when the
// virtual PC faulted; 1 when an output file, or the user's folder for the
// program's files, could not be made or written, or the host itself failed
// (out of memory: what it had not finished is removed). A signal ends it as
// host/signals.h says.
int hostMain(int argc, char** argv, const Program& program);
// The same, with the window's pacing and pause and the stop's grace on the
// given wall clock (the window's tests give a simulated one).
int hostMain(int argc, char** argv, const Program& program, WallClock& wall_clock);

}  // namespace host
