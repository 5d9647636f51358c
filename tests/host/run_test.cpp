// Whole runs of the intro through its host, as a user starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

namespace fs = std::filesystem;

namespace {

// A folder of the test's scratch folder holding what the intro expects
// beside it.
fs::path folder(const testing_pc::ScratchDir& scratch, const std::string& name) {
  fs::path dir = scratch.folder(name);
  fs::path module = fs::path(RUN_DIR) / "moduul.s3m";
  if (fs::exists(module)) fs::copy_file(module, dir / "moduul.s3m");
  return dir;
}

struct Result {
  int code = -1;
  std::string out, err;
};

using testing_pc::slurp;

Result runIntro(const fs::path& dir, const std::string& args, const std::string& env = "") {
  Result r;
  r.code = testing_pc::runIn(dir, env + " '" + INTRO_PATH + "' " + args + " >stdout.txt 2>stderr.txt");
  r.out = slurp(dir / "stdout.txt");
  r.err = slurp(dir / "stderr.txt");
  return r;
}

const char* kClosing =
    "Siin\u00e4p\u00e4 se. Koodi suks, grafiikka rulez.\n"
    "OLE MEID\u00c4N ASMI KOODERI!!!\n"
    "Zubreltonix jyll\u00e4\u00e4...\n"
    "\n";

// Esc held from the first scene on: every scene ends at its first test.
const char* kQuickRun = "--headless --keys 0.5:enter,1.5:esc+";

}  // namespace

TEST(IntroRun, EndsWithTheClosingLinesAndExitCode0) {
  testing_pc::ScratchDir scratch;
  fs::path dir = folder(scratch, "closing");
  Result r = runIntro(dir, std::string(kQuickRun) + " --text screen.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  std::string screen = slurp(dir / "screen.txt");
  EXPECT_EQ(screen.substr(0, std::string(kClosing).size()), kClosing);
  EXPECT_EQ(r.out.substr(0, std::string(kClosing).size()), kClosing);  // also left in the terminal
}

TEST(IntroRun, SameOptionsGiveTheSameFrames) {
  testing_pc::ScratchDir scratch;
  fs::path a = folder(scratch, "hashes-a"), b = folder(scratch, "hashes-b");
  std::string args = "--headless --keys 0.5:enter --until 6 --frame-hashes hashes.txt";
  ASSERT_EQ(runIntro(a, args).code, 0);
  ASSERT_EQ(runIntro(b, args).code, 0);
  std::string ha = slurp(a / "hashes.txt"), hb = slurp(b / "hashes.txt");
  EXPECT_GT(std::count(ha.begin(), ha.end(), '\n'), 0);
  EXPECT_EQ(ha, hb);
}

TEST(IntroRun, AWrongOptionIsOneLineAndExitCode2) {
  testing_pc::ScratchDir scratch;
  fs::path dir = folder(scratch, "badoption");
  Result r = runIntro(dir, "--headless --until banana");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("--until"), std::string::npos);
}

TEST(IntroRun, ShotsAreIndexedPngs) {
  testing_pc::ScratchDir scratch;
  fs::path dir = folder(scratch, "shot");
  Result r = runIntro(dir, "--headless --keys 0.5:enter --until 3 --shot 0.015=text.png --shot 2.9=late.png");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* name : {"text.png", "late.png"}) {
    std::string png = slurp(dir / name);
    ASSERT_GT(png.size(), 33u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG");
  }
  // Mode 13h frames are 320 x 200 indexed (colour type 3), text frames
  // 720 x 400 RGB (colour type 2).
  for (const char* name : {"text.png", "late.png"}) {
    std::string t = slurp(dir / name);
    auto be32 = [&](size_t at) {
      return uint32_t(uint8_t(t[at])) << 24 | uint32_t(uint8_t(t[at + 1])) << 16 |
             uint32_t(uint8_t(t[at + 2])) << 8 | uint8_t(t[at + 3]);
    };
    if (be32(16) == 320) {
      EXPECT_EQ(be32(20), 200u);
      EXPECT_EQ(t[25], 3) << name;
    } else {
      EXPECT_EQ(be32(16), 720u) << name;
      EXPECT_EQ(be32(20), 400u);
      EXPECT_EQ(t[25], 2) << name;
    }
  }
}

// The window host with SDL's dummy drivers: it runs, and an interrupt from
// the terminal ends the program through its own way out within a second.
TEST(IntroWindow, AnInterruptEndsTheProgramInOrder) {
  testing_pc::ScratchDir scratch;
  fs::path dir = folder(scratch, "window");
  pid_t pid = fork();
  if (pid == 0) {
    chdir(dir.c_str());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    freopen("stdout.txt", "w", stdout);
    freopen("stderr.txt", "w", stderr);
    execl(INTRO_PATH, INTRO_PATH, "--keys", "0.3:enter", nullptr);
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - sent < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  ASSERT_EQ(done, pid) << "still running 5 s after the interrupt";
  EXPECT_LT(took, 1.5);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(dir / "stderr.txt");
  // Whatever it was doing, it left through its own exit path: text mode and
  // its last words on the terminal.
  EXPECT_FALSE(slurp(dir / "stdout.txt").empty()) << slurp(dir / "stderr.txt");
}
