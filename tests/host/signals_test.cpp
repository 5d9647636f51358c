// SIGINT, SIGTERM and SIGHUP end a run through the program's own way out;
// a run that cannot look at the signal (it waits in the kernel) ends at the
// hard stop; a second signal ends the process at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "child_process.h"
#include "host/host.h"
#include "runtime/pc.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using testing_host::ChildRun;
using testing_host::freshFolder;
using testing_host::runChild;

namespace {

// Waits (up to 10 s) until the process catches `sig` (its host has set its
// handlers, as /proc tells), and returns that moment.
Steady::time_point whenCatching(pid_t pid, int sig) {
  const auto give_up = Steady::now() + std::chrono::seconds(10);
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  while (Steady::now() < give_up) {
    std::ifstream f(status);
    for (std::string line; std::getline(f, line);)
      if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1))
        return Steady::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the process never caught signal " << sig;
  return Steady::now();
}

struct StopCase {
  const char* program;
  std::vector<std::string> args;
  const char* last_words;  // what the program's own way out leaves on the screen
};

// A run whose event log is a FIFO that this process holds open and never
// reads: once the pipe is full the run waits in the kernel, in a write.
class BlockedRun {
 public:
  explicit BlockedRun(const fs::path& dir) : fifo_(dir / "log.fifo") {
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0644), 0);
    fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
    capacity_ = fcntl(fd_, F_SETPIPE_SZ, 4096);
    EXPECT_GT(capacity_, 0);
  }
  ~BlockedRun() { close(fd_); }
  // Returns once the pipe is full (the run is blocked in its write).
  void waitUntilBlocked() const {
    const auto give_up = Steady::now() + std::chrono::seconds(10);
    int queued = 0;
    while (Steady::now() < give_up && (ioctl(fd_, FIONREAD, &queued) != 0 || queued < capacity_))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(queued, capacity_) << "the run never filled the pipe";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> args() const { return {"--headless", "--until", "100000", "--log", fifo_.string()}; }

 private:
  fs::path fifo_;
  int fd_ = -1;
  int capacity_ = 0;
};

}  // namespace

TEST(StopSignals, EndTheRunThroughTheProgramsOwnWayOut) {
  const StopCase cases[] = {
      {BBSAD_PATH, {"--headless", "--until", "100000"}, "FUNGOLATRIUM BBS: "},  // its show runs until Esc
      {INTRO_PATH, {"--headless", "--until", "100000"}, "ajjajjajaiajiaji."},  // in the set-up screen
  };
  testing_pc::ScratchDir scratch;
  for (const StopCase& c : cases)
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.program) + " " + strsignal(sig));
      fs::path dir = freshFolder(scratch, "signal");
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--log", "log.json"});
      ChildRun r = runChild(c.program, args, dir, 10, [&](pid_t pid) {
        const auto at = whenCatching(pid, sig);
        kill(pid, sig);
        return at;
      });
      ASSERT_FALSE(r.killed);
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out.rfind(c.last_words, 0), 0u) << r.out;
      EXPECT_LT(r.seconds, 2.0);
      EXPECT_NE(testing_host::slurpFile(dir / "log.json").find("\"stop-request\""), std::string::npos);
    }
}

TEST(StopSignals, ARunWaitingInTheKernelEndsAtTheHardStop) {
  testing_pc::ScratchDir scratch;
  fs::path dir = freshFolder(scratch, "signal-blocked");
  BlockedRun blocked(dir);
  ChildRun r = runChild(BBSAD_PATH, blocked.args(), dir, 10, [&](pid_t pid) {
    blocked.waitUntilBlocked();
    kill(pid, SIGTERM);
    return Steady::now();
  });
  ASSERT_FALSE(r.killed) << "SIGTERM did not end a run blocked in a write";
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 128 + SIGTERM);
  EXPECT_LT(r.seconds, 2.0);
}

TEST(StopSignals, ASecondSignalEndsTheProcessAtOnce) {
  testing_pc::ScratchDir scratch;
  fs::path dir = freshFolder(scratch, "signal-second");
  BlockedRun blocked(dir);
  ChildRun r = runChild(BBSAD_PATH, blocked.args(), dir, 10, [&](pid_t pid) {
    blocked.waitUntilBlocked();
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGHUP);
    return Steady::now();
  });
  ASSERT_FALSE(r.killed);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 128 + SIGHUP);  // the second one's number: it did not wait for the hard stop
}

// A program that never looks at Esc: the run is stopped after the grace,
// with the reason in the log, before the hard stop would end the process
// (which would end this test too).
namespace {
std::atomic<bool> g_deaf_running{false};
void DeafProgram() {
  g_deaf_running = true;
  for (;;) pc::in(0x61);
}
}  // namespace

TEST(StopSignals, AProgramThatIgnoresTheRequestIsStoppedAfterTheGrace) {
  testing_pc::ScratchDir scratch;
  fs::path dir = freshFolder(scratch, "signal-deaf", false);
  const std::string log = (dir / "log.json").string();
  const char* argv[] = {"deaf", "--headless", "--log", log.c_str()};
  g_deaf_running = false;
  std::thread sender([] {
    while (!g_deaf_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(getpid(), SIGTERM);
  });
  const int code = host::hostMain(4, const_cast<char**>(argv), {.name = "deaf", .main = DeafProgram});
  sender.join();
  EXPECT_EQ(code, 0);
  const std::string events = testing_host::slurpFile(log);
  EXPECT_NE(events.find("\"reason\":\"interrupted by SIGTERM\""), std::string::npos);
  EXPECT_NE(events.find("did not end within 0.4 s"), std::string::npos) << events;
}
