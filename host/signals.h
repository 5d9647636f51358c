// The signals that end a run, and what a process that must end at once
// removes first.
//
// The stop signals: SIGINT (Ctrl+C in the terminal), SIGTERM (a kill),
// SIGHUP (the terminal went away) and SIGUSR1. The first one asks the
// program to end through its own way out: the run (host/run.h) takes it at
// its next sync, its outputs end at that moment, Esc is held down, and the
// program has kStopGrace to end before the run is stopped; then the outputs
// are finished and given their names. Whatever the process is doing by
// kHardStop after the signal (finishing a long recording, or a call that
// waits in the kernel, where the run cannot look at the signal), it ends
// then at once. A second signal ends it at once.
//
// Ending at once (the hard stop, a second signal, SIGQUIT and the other
// signals whose default would end the process, an exception nothing
// catches): every temporary file the host writes (holdTemporary) is
// removed and every helper process it runs (holdChild, the recorder's
// ffmpeg) is killed, with calls a signal handler may make; one line on the
// standard error says why; the exit code is 128 + the signal's number (1
// for an exception). A crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGSYS) removes them too and then takes its usual course.
//
// A write to a pipe whose reader has gone fails with EPIPE instead of
// ending the process (SIGPIPE is caught); the output it was for fails, and
// stopForBrokenPipe() stops the run as a stop signal would. A write past
// the file size limit (SIGXFSZ, ulimit -f) fails with EFBIG: that output
// fails as it would on a full disk, and the run goes on.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>

namespace host {

constexpr std::chrono::milliseconds kStopGrace{1000};
constexpr std::chrono::milliseconds kHardStop{3000};

// Catches the signals above while it lives (and takes over the handler of
// exceptions nothing catches), then puts back what was there before.
// hostMain holds one for the whole of its work, from the command line to
// the last output file; program names its one line ("intro: ...").
class StopSignals {
 public:
  explicit StopSignals(const char* program);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The stop signal that came since the last call (SIGINT, SIGTERM, SIGHUP,
// SIGUSR1; SIGPIPE for a broken pipe), or 0. The run asks at every sync.
int takeStopSignal();
// A stop signal came that takeStopSignal has not given yet (the run tells
// a paused front-end so, which then stops waiting).
bool stopSignalPending();
const char* signalName(int sig);  // "SIGTERM"

// An output found the reader of its pipe gone (EPIPE): the run stops as if
// SIGPIPE were a stop signal. Called by OutputFile, from any thread.
void stopForBrokenPipe();

// A file the host is writing under a temporary name, from when it is made
// until it gets its name or is removed (OutputFile, the recorder): what
// ending at once removes. Any thread; a name it cannot hold (more than 64
// at once, a path too long to keep) is left to its owner.
void holdTemporary(const std::string& path);
void releaseTemporary(const std::string& path);
// A helper process the host runs and waits for (the recorder's ffmpeg):
// what ending at once kills.
void holdChild(pid_t pid);
void releaseChild(pid_t pid);

}  // namespace host
