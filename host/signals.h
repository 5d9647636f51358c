// The signals that end a run: SIGINT (Ctrl+C in the terminal), SIGTERM (a
// kill) and SIGHUP (the terminal went away).
//
// The first one asks the program to end through its own way out: the run
// (host/run.h) takes it at its next sync, holds Esc down and gives the
// program kStopGrace to end before it stops the run. Whatever the process is doing
// by kHardStop after the signal (the run's finish, or a call that waits in
// the kernel, where the run cannot look at the signal), it ends then with
// exit code 128 + the signal's number. A second signal ends it at once with
// that code.
#pragma once
#include <chrono>
#include <csignal>

namespace host {

constexpr std::chrono::milliseconds kStopGrace{400};
constexpr std::chrono::milliseconds kHardStop{800};

// Catches the stop signals while it lives and then puts back what was there
// before. hostMain holds one for the whole of its work, from the command
// line to the last output file.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction previous_[3] {};
};

// The stop signal that came since the last call (SIGINT, SIGTERM, SIGHUP),
// or 0. The run asks at every sync.
int takeStopSignal();
// A stop signal came that takeStopSignal has not given yet (the run tells
// a paused front-end so, which then stops waiting).
bool stopSignalPending();
const char* signalName(int sig);  // "SIGTERM"

}  // namespace host
