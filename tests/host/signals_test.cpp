// SIGINT, SIGTERM, SIGHUP and SIGUSR1 end a run through the program's own
// way out; a run that cannot look at the signal (it waits in the kernel)
// ends at the hard stop; a second signal, the other signals that end a
// process and an exception nothing catches end it at once, removing every
// temporary first; a broken pipe and the file size limit fail the output
// they hit. (tests/host/stops_test.cpp holds the table of stops against
// every output.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "child_process.h"
#include "host/host.h"
#include "host/signals.h"
#include "tests/common/shell.h"
#include "runtime/pc.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using testing_host::ChildRun;
using testing_host::freshFolder;
using testing_host::linesOf;
using testing_host::runChild;
using testing_host::whenCatching;

namespace {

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
  std::vector<std::string> args() const {
    return {"--headless", "--until", "100000", "--log", fifo_.string(), "--wav", "w.wav", "--frame-hashes", "h.txt"};
  }

 private:
  fs::path fifo_;
  int fd_ = -1;
  int capacity_ = 0;
};

// Nothing is left of the blocked run's outputs but the FIFO it wrote to.
void expectOnlyTheFifo(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "log.fifo" || name == "moduul.s3m" || name == ".child-stdout" || name == ".child-stderr")
        << "left: " << name;
  }
}

}  // namespace

TEST(StopSignals, EndTheRunThroughTheProgramsOwnWayOut) {
  const StopCase cases[] = {
      {BBSAD_PATH, {"--headless", "--until", "100000"}, "FUNGOLATRIUM BBS: "},  // its show runs until Esc
      {INTRO_PATH, {"--headless", "--until", "100000"}, "ajjajjajaiajiaji."},  // in the set-up screen
  };
  testing_pc::ScratchDir scratch;
  for (const StopCase& c : cases)
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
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
      EXPECT_LT(r.seconds, std::chrono::duration<double>(host::kHardStop).count());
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
  const double hard_stop_s = std::chrono::duration<double>(host::kHardStop).count();
  EXPECT_GT(r.seconds, hard_stop_s - 0.1);
  EXPECT_LT(r.seconds, hard_stop_s + 1.0);
  EXPECT_EQ(r.err, "bbsad: not ended 3 s after SIGTERM: ended at once; what it had not finished is removed\n");
  expectOnlyTheFifo(dir);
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
  EXPECT_LT(r.seconds, 1.0);
  EXPECT_EQ(r.err, "bbsad: a second signal (SIGHUP): ended at once; what it had not finished is removed\n");
  expectOnlyTheFifo(dir);
}

// The other signals whose default would end the process (and one of a
// crash) end it at once too, with one line, and leave no temporary.
TEST(StopSignals, TheSignalsThatEndAProcessRemoveItsTemporaries) {
  struct Case {
    int sig;
    bool crash;  // ends by the signal after the line, as a crash does
  } cases[] = {{SIGQUIT, false}, {SIGUSR2, false}, {SIGALRM, false}, {SIGXCPU, false}, {SIGABRT, true}};
  testing_pc::ScratchDir scratch;
  struct rlimit no_core {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // a crash leaves no core beside the outputs
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    fs::path dir = freshFolder(scratch, "signal-end", false);
    ChildRun r = runChild(BBSAD_PATH, {"--headless", "--until", "100000", "--wav", "w.wav", "--log", "l.json"}, dir,
                          10, [&](pid_t pid) {
                            whenCatching(pid, SIGINT);
                            std::this_thread::sleep_for(std::chrono::milliseconds(200));
                            kill(pid, c.sig);
                            return Steady::now();
                          });
    ASSERT_FALSE(r.killed);
    EXPECT_EQ(r.exited, !c.crash);
    if (!c.crash) {
      EXPECT_EQ(r.code, 128 + c.sig);
    }
    const std::vector<std::string> said = linesOf(r.err);
    ASSERT_EQ(said.size(), 1u) << r.err;
    EXPECT_EQ(said[0].rfind("bbsad: ", 0), 0u);
    EXPECT_NE(said[0].find(host::signalName(c.sig)), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("what it had not finished is removed"), std::string::npos) << said[0];
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == ".child-stdout" || name == ".child-stderr") << "left: " << name;
    }
  }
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
  EXPECT_NE(events.find("did not end within 1.0 s"), std::string::npos) << events;
}

// An exception nothing in the run catches, on the machine's thread (out of
// memory, a failure of the host) or on another, ends the process with one
// line and exit code 1, and nothing it had not finished is left.
namespace {
void OutOfMemoryProgram() {
  pc::in(0x61);
  throw std::bad_alloc();
}
void FailingProgram() {
  pc::in(0x61);
  throw std::runtime_error("a broken\nhost");
}
void FailingThreadProgram() {
  pc::in(0x61);
  std::thread([] { throw std::runtime_error("on a thread of its own"); }).join();
}
}  // namespace

TEST(StopSignals, AnExceptionNothingCatchesEndsWithOneLineAndNoTemporary) {
  struct Case {
    void (*program)();
    const char* line;
  } cases[] = {
      {OutOfMemoryProgram, "thrower: the host ran out of memory; what it had not finished is removed\n"},
      {FailingProgram, "thrower: the host failed (a broken\\nhost); what it had not finished is removed\n"},
      {FailingThreadProgram, "thrower: the host failed (on a thread of its own); what it had not finished is removed\n"},
  };
  testing_pc::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fs::path dir = freshFolder(scratch, "thrown", false);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0 || !freopen("err", "w", stderr)) _exit(126);
      const char* argv[] = {"thrower", "--headless", "--until", "10", "--wav", "w.wav", "--log", "l.json",
                            "--frame-hashes", "h.txt", nullptr};
      const int code = host::hostMain(10, const_cast<char**>(argv), {.name = "thrower", .main = c.program});
      std::fflush(stderr);
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testing_host::slurpFile(dir / "err"), c.line);
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename(), "err") << "left: " << e.path().filename();
  }
}

// The reader of the log (or of the frame hashes) on the standard output
// goes away: the run stops as it would for a stop signal, the output that
// lost its reader is the one line (exit code 1), and the others are
// complete.
TEST(StopSignals, AReaderThatGoesAwayStopsTheRunWithOneLine) {
  testing_pc::ScratchDir scratch;
  for (const char* piped : {"--log", "--frame-hashes"}) {
    SCOPED_TRACE(piped);
    fs::path dir = freshFolder(scratch, "broken-pipe", false);
    const std::string other = std::string(piped) == "--log" ? "--frame-hashes" : "--log";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (dup2(fds[1], 1) < 0 || chdir(dir.c_str()) != 0 || !freopen("err", "w", stderr)) _exit(126);
      close(fds[0]);
      close(fds[1]);
      execl(BBSAD_PATH, BBSAD_PATH, "--headless", "--until", "100000", piped, "/dev/stdout", other.c_str(), "o.txt",
            "--wav", "w.wav", nullptr);
      _exit(127);
    }
    close(fds[1]);
    char taken[20000];
    for (size_t got = 0; got < sizeof taken;) {
      const ssize_t n = read(fds[0], taken + got, sizeof taken - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    close(fds[0]);  // the reader goes away
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testing_host::slurpFile(dir / "err"), "bbsad: cannot write /dev/stdout: Broken pipe\n");
    const std::string wav = testing_host::slurpFile(dir / "w.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(uint32_t(uint8_t(wav[4]) | uint8_t(wav[5]) << 8 | uint8_t(wav[6]) << 16 | uint32_t(uint8_t(wav[7])) << 24),
              wav.size() - 8);
    EXPECT_FALSE(testing_host::slurpFile(dir / "o.txt").empty());
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string()[0], '.');
  }
}

// Past the file size limit (ulimit -f) a write fails as on a full disk: that
// output is gone, the one line says why, and the run and its other outputs
// go on to their end.
TEST(StopSignals, TheFileSizeLimitFailsTheOutputAsAFullDiskWould) {
  testing_pc::ScratchDir scratch;
  fs::path ref = freshFolder(scratch, "limit-ref", false), dir = freshFolder(scratch, "limit", false);
  ASSERT_EQ(testing_pc::runIn(ref, std::string("'") + BBSAD_PATH + "' --headless --until 30 --log l.json"), 0);
  const int code = testing_pc::runIn(
      dir, std::string("ulimit -f 400 && '") + BBSAD_PATH + "' --headless --until 30 --wav w.wav --log l.json 2>err");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(testing_host::slurpFile(dir / "err"), "bbsad: cannot write w.wav: File too large\n");
  EXPECT_FALSE(fs::exists(dir / "w.wav"));
  EXPECT_EQ(testing_host::slurpFile(dir / "l.json"), testing_host::slurpFile(ref / "l.json"));
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().filename().string()[0], '.');
}
