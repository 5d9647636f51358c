#include "host/signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <thread>

namespace host {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_signal{0};         // the first signal while catching, 0 before one
std::atomic<bool> g_pending{false};   // set with it; takeStopSignal takes it
std::atomic<bool> g_catching{false};  // a StopSignals lives
std::atomic<unsigned> g_catcher{0};   // which one (a process may run several, one after another)
int g_wake[2] = {-1, -1};             // the handler wakes the watchdog through this pipe

// Only what a signal handler may do: lock-free atomics, write and _exit.
void onStopSignal(int sig) {
  int none = 0;
  if (!g_signal.compare_exchange_strong(none, sig)) _exit(128 + sig);
  g_pending = true;
  const char wake = 1;
  const ssize_t written = write(g_wake[1], &wake, 1);
  (void)written;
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
    if (g_catching && g_catcher == catcher) _exit(128 + g_signal.load());
  }
}

}  // namespace

StopSignals::StopSignals() {
  static_assert(std::size(kStopSignals) == std::size(decltype(previous_){}));
  static std::once_flag watchdog;
  std::call_once(watchdog, [] {
    if (pipe(g_wake) == 0) std::thread(watch).detach();
  });
  g_signal = 0;
  g_pending = false;
  ++g_catcher;
  g_catching = true;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kStopSignals) sigaddset(&action.sa_mask, sig);  // one handler at a time
  // Calls the signal finds waiting go on: the run looks at the signal at its
  // next sync, and the watchdog ends a call that never comes back.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &previous_[i], nullptr);
  g_catching = false;
}

int takeStopSignal() { return g_pending.exchange(false) ? g_signal.load() : 0; }

bool stopSignalPending() { return g_pending; }

const char* signalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace host
