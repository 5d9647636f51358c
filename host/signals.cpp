#include "host/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

namespace host {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1};
// Whose default ends the process: ended at once, cleanly.
constexpr int kEndSignals[] = {SIGQUIT, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT};
// A fault of the host itself: the temporaries go, then the usual course.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
// The write that caused them fails instead (EPIPE, EFBIG).
constexpr int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

std::atomic<int> g_signal{0};         // the first signal while catching, 0 before one
std::atomic<bool> g_pending{false};   // set with it; takeStopSignal takes it
std::atomic<bool> g_catching{false};  // a StopSignals lives
std::atomic<unsigned> g_catcher{0};   // which one (a process may run several, one after another)
int g_wake[2] = {-1, -1};             // the handler wakes the watchdog through this pipe
char g_program[64] = "host";          // the one line's first word
struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;

// --- what is removed: only lock-free atomics and fixed arrays are read by
// the handlers; holding and releasing lock a mutex among the threads ---

struct TemporarySlot {
  std::atomic<bool> held{false};
  char path[PATH_MAX];  // absolute, for the handlers
  std::string given;    // as held, for releaseTemporary
};
TemporarySlot g_temporaries[64];
std::atomic<pid_t> g_children[8];
std::mutex g_holding;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

// Kills the helpers and removes the temporaries; whether there were any.
bool removeEverything() {
  bool any = false;
  for (std::atomic<pid_t>& child : g_children)
    if (const pid_t pid = child.load(); pid > 0) kill(pid, SIGKILL), any = true;
  for (TemporarySlot& slot : g_temporaries)
    if (slot.held.load(std::memory_order_acquire)) unlink(slot.path), any = true;
  return any;
}

// One line on the standard error from pieces, without allocating.
void say(std::initializer_list<const char*> pieces) {
  char line[512];
  size_t n = 0;
  for (const char* piece : pieces)
    for (const char* c = piece; *c && n + 1 < sizeof line; ++c) line[n++] = *c;
  line[n++] = '\n';
  for (size_t put = 0; put < n;) {
    const ssize_t w = write(STDERR_FILENO, line + put, n - put);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    put += size_t(w);
  }
}

const char* removed(bool any) { return any ? "; what it had not finished is removed" : ""; }

[[noreturn]] void endAtOnce(int sig, const char* why_before, const char* why_after) {
  const bool any = removeEverything();
  say({g_program, ": ", why_before, signalName(sig), why_after, removed(any)});
  _exit(128 + sig);
}

// Only what a signal handler may do: lock-free atomics, write, kill,
// unlink and _exit.
void onStopSignal(int sig) {
  int none = 0;
  if (!g_signal.compare_exchange_strong(none, sig)) endAtOnce(sig, "a second signal (", "): ended at once");
  g_pending = true;
  const char wake = 1;
  const ssize_t written = write(g_wake[1], &wake, 1);
  (void)written;
}

void onEndSignal(int sig) { endAtOnce(sig, "", ": ended at once"); }

void onCrash(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  const bool any = removeEverything();
  say({g_program, ": the host crashed (", signalName(sig), ")", removed(any)});
  sigaction(sig, &g_previous[sig], nullptr);
  // A fault comes again when the handler returns, to the handler that was
  // there before; a signal sent is sent again.
  if (info->si_code <= 0) raise(sig);
  errno = saved;
}

void onWriteSignal(int) {}

void onTerminate() {
  const char* what = "std::terminate";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
      what = "an exception of no known type";
    }
  }
  const bool any = removeEverything();
  say({g_program, ": the host failed (", what, ")", removed(any)});
  _exit(1);
}

// The watchdog thread: sleeps until a first signal, then ends the process
// if the StopSignals it came to still lives when the hard stop is due.
void watch() {
  for (;;) {
    char wake;
    if (read(g_wake[0], &wake, 1) != 1) {
      if (errno == EINTR) continue;
      return;
    }
    const unsigned catcher = g_catcher;
    std::this_thread::sleep_for(kHardStop);
    if (g_catching && g_catcher == catcher) {
      char after[48];
      std::snprintf(after, sizeof after, "not ended %lld s after ", (long long)(kHardStop.count() / 1000));
      endAtOnce(g_signal.load(), after, ": ended at once");
    }
  }
}

void wakeWatchdog() {
  const char wake = 1;
  const ssize_t written = write(g_wake[1], &wake, 1);
  (void)written;
}

void install(int sig, void (*handler)(int), const sigset_t& mask) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  // Calls the signal finds waiting go on: the run looks at the signal at its
  // next sync, and the watchdog ends a call that never comes back.
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, &g_previous[sig]);
}

template <size_t N>
void restore(const int (&signals)[N]) {
  for (int sig : signals) sigaction(sig, &g_previous[sig], nullptr);
}

}  // namespace

StopSignals::StopSignals(const char* program) {
  std::strncpy(g_program, program, sizeof g_program - 1);
  g_previous_terminate = std::set_terminate(onTerminate);
  static std::once_flag watchdog;
  std::call_once(watchdog, [] {
    if (pipe2(g_wake, O_CLOEXEC) != 0) return;
    try {
      std::thread(watch).detach();
    } catch (const std::system_error&) {
      // No thread to be had (the process is at its limits): no hard stop.
    }
  });
  g_signal = 0;
  g_pending = false;
  ++g_catcher;
  g_catching = true;
  sigset_t all;
  sigfillset(&all);  // one handler at a time
  for (int sig : kStopSignals) install(sig, onStopSignal, all);
  for (int sig : kEndSignals) install(sig, onEndSignal, all);
  for (int sig : kWriteSignals) install(sig, onWriteSignal, all);
  for (int sig : kCrashSignals) {
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_mask = all;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(sig, &action, &g_previous[sig]);
  }
}

StopSignals::~StopSignals() {
  std::set_terminate(g_previous_terminate);
  restore(kStopSignals);
  restore(kEndSignals);
  restore(kWriteSignals);
  restore(kCrashSignals);
  g_catching = false;
}

int takeStopSignal() { return g_pending.exchange(false) ? g_signal.load() : 0; }

bool stopSignalPending() { return g_pending; }

void stopForBrokenPipe() {
  int none = 0;
  if (!g_signal.compare_exchange_strong(none, SIGPIPE)) return;  // a stop is on its way already
  g_pending = true;
  if (g_catching) wakeWatchdog();
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGQUIT: return "SIGQUIT";
    case SIGPIPE: return "SIGPIPE";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGXCPU: return "SIGXCPU";
    case SIGALRM: return "SIGALRM";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGPOLL: return "SIGPOLL";
    case SIGPWR: return "SIGPWR";
    case SIGSTKFLT: return "SIGSTKFLT";
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    default: return "a signal";
  }
}

void holdTemporary(const std::string& path) {
  std::string absolute = path;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return;
    absolute = std::string(cwd) + "/" + path;
  }
  if (absolute.size() >= PATH_MAX) return;
  std::lock_guard lock(g_holding);
  for (TemporarySlot& slot : g_temporaries)
    if (!slot.held.load(std::memory_order_relaxed)) {
      std::memcpy(slot.path, absolute.c_str(), absolute.size() + 1);
      slot.given = path;
      slot.held.store(true, std::memory_order_release);
      return;
    }
}

void releaseTemporary(const std::string& path) {
  std::lock_guard lock(g_holding);
  for (TemporarySlot& slot : g_temporaries)
    if (slot.held.load(std::memory_order_relaxed) && slot.given == path) {
      slot.held.store(false, std::memory_order_release);
      return;
    }
}

void holdChild(pid_t pid) {
  for (std::atomic<pid_t>& child : g_children) {
    pid_t none = 0;
    if (child.compare_exchange_strong(none, pid)) return;
  }
}

void releaseChild(pid_t pid) {
  for (std::atomic<pid_t>& child : g_children) {
    pid_t held = pid;
    if (child.compare_exchange_strong(held, 0)) return;
  }
}

}  // namespace host
