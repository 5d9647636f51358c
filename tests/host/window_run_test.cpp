// Windowed runs (SDL's dummy video and audio drivers) of a small program
// that shows a new picture every frame and presses the host's own keys at
// chosen frames, as a user would: Pause stops virtual time until pressed
// again, holding Tab runs the machine faster than the wall clock, elsewhere
// the machine keeps to the wall clock, Ctrl+F5 saves the frame and the
// window's picture, and a closed window ends the program through its own way
// out. These run on a simulated wall clock, exactly and at once; one run on
// the host's own clock checks that the window waits for it. And the intro
// started where no window or no sound device can be had.
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/wall_clock.h"
#include "machine/machine.h"
#include "runtime/pc.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

namespace {

namespace fs = std::filesystem;

// A wall clock that stands still but for the sleeps the host asks of it and
// the work the program says each frame costs the host's processor; an
// action set for a moment runs as the clock passes it (a hand letting go of
// a key).
class SimulatedClock : public host::WallClock {
 public:
  int64_t nowNs() override { return now_ns_; }
  void sleepUntilNs(int64_t at_ns) override { moveTo(at_ns); }
  void work(int64_t ns) { moveTo(now_ns_ + ns); }
  void at(int64_t at_ns, std::function<void()> action) { actions_.emplace(at_ns, std::move(action)); }

 private:
  void moveTo(int64_t to_ns) {
    while (!actions_.empty() && actions_.begin()->first <= to_ns) {
      auto next = actions_.extract(actions_.begin());
      now_ns_ = std::max(now_ns_, next.key());
      next.mapped()();
    }
    now_ns_ = std::max(now_ns_, to_ns);
  }
  int64_t now_ns_ = 1'000'000'000'000;
  std::multimap<int64_t, std::function<void()>> actions_;
};

// What each frame of the program costs the host on the simulated clock.
constexpr int64_t kWorkNs = 2'000'000;
// Frames keep to the wall clock within a display refresh (60 Hz on the
// dummy driver) and the frame's work.
constexpr double kPaceS = 1.0 / 60 + 2 * kWorkNs / 1e9;

struct FrameSeen {
  double virtual_s;
  int64_t wall_ns;
};
std::vector<FrameSeen> g_seen;
// Host keys the program presses: (frame, key, down, hold for wall ms).
struct Press {
  int frame;
  SDL_Scancode key;
  uint16_t mod;
  int hold_ms;
};
std::vector<Press> g_presses;
std::vector<std::thread> g_releasers;  // on the host's clock, hands on threads of their own
int g_frames = 0;
double g_end_after_wall_s = 0;  // when > 0, the program also ends this long after its first frame
bool g_ends_on_esc = true;      // the program's own way out
host::WallClock* g_clock = nullptr;
SimulatedClock* g_simulated = nullptr;  // g_clock when simulated

void PushKey(SDL_Scancode key, uint16_t mod, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = key;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void PushQuit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

// Mode 13h, then a frame at a time: wait for the retrace, note the moment,
// end on Esc, change a pixel, press what the script says.
void KeyProgram() {
  machine::Regs r;
  r.ax = 0x0013;
  pc::intr(0x10, r);
  for (int f = 0; f < g_frames; ++f) {
    while (pc::in(0x3DA) & 8) {
    }
    while (!(pc::in(0x3DA) & 8)) {
    }
    g_seen.push_back({machine::g_machine->seconds(), g_clock->nowNs()});
    if (g_end_after_wall_s > 0 && (g_seen.back().wall_ns - g_seen.front().wall_ns) / 1e9 > g_end_after_wall_s) return;
    if (g_ends_on_esc && pc::in(0x60) == 0x01) return;
    pc::poke(0xA000, uint16_t(f % 64000), uint8_t(f));
    for (const Press& p : g_presses)
      if (p.frame == f) {
        if (p.key == SDL_SCANCODE_UNKNOWN) {
          PushQuit();
          continue;
        }
        PushKey(p.key, p.mod, true);
        if (p.hold_ms == 0) {
          PushKey(p.key, p.mod, false);
          continue;
        }
        // Let go hold_ms later on the wall clock, while the machine runs (or
        // is paused); Pause is then pressed again, to resume.
        auto release = [p] {
          PushKey(p.key, p.mod, false);
          if (p.key == SDL_SCANCODE_PAUSE) {
            PushKey(p.key, p.mod, true);
            PushKey(p.key, p.mod, false);
          }
        };
        if (g_simulated) {
          g_simulated->at(g_clock->nowNs() + p.hold_ms * 1'000'000ll, release);
        } else {
          g_releasers.emplace_back([p, release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(p.hold_ms));
            release();
          });
        }
      }
    if (g_simulated) g_simulated->work(kWorkNs);
  }
}

class WindowRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = fs::current_path();
    fs::current_path(scratch_.path());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    g_seen.clear();
    g_presses.clear();
    g_end_after_wall_s = 0;
    g_ends_on_esc = true;
    g_clock = g_simulated = &simulated_;
  }
  void TearDown() override {
    for (std::thread& t : g_releasers) t.join();
    g_releasers.clear();
    fs::current_path(old_dir_);
    g_clock = g_simulated = nullptr;
  }
  // On the host's own clock instead of the simulated one.
  void onTheHostsClock() {
    g_clock = &host::systemWallClock();
    g_simulated = nullptr;
  }
  int run(int frames) {
    g_frames = frames;
    const char* argv[] = {"keyprog", "--scale", "2"};
    return host::hostMain(3, const_cast<char**>(argv), {.name = "keyprog", .main = KeyProgram}, *g_clock);
  }
  static double wallS(int a, int b) { return (g_seen[size_t(b)].wall_ns - g_seen[size_t(a)].wall_ns) / 1e9; }
  static double virtualS(int a, int b) { return g_seen[size_t(b)].virtual_s - g_seen[size_t(a)].virtual_s; }
  testing_pc::ScratchDir scratch_;
  SimulatedClock simulated_;
  fs::path old_dir_;
};

TEST_F(WindowRunTest, PauseStopsVirtualTimeUntilPressedAgain) {
  g_presses = {{10, SDL_SCANCODE_PAUSE, KMOD_NONE, 400}};
  ASSERT_EQ(run(40), 0);
  ASSERT_EQ(g_seen.size(), 40u);
  // Frame 11 comes a frame of virtual time after frame 10, but only once
  // the pause is over.
  EXPECT_NEAR(virtualS(10, 11), 1 / 70.086, 1e-4);
  EXPECT_GE(wallS(10, 11), 0.4);
  EXPECT_LT(wallS(10, 11), 0.45);
  // Elsewhere the machine keeps to the wall clock.
  EXPECT_NEAR(wallS(0, 10), virtualS(0, 10), kPaceS);
  EXPECT_NEAR(wallS(11, 39), virtualS(11, 39), kPaceS);
}

TEST_F(WindowRunTest, HoldingTabRunsFasterThanTheWallClock) {
  g_presses = {{10, SDL_SCANCODE_TAB, KMOD_NONE, 300}};
  g_end_after_wall_s = 1.5;
  ASSERT_EQ(run(1'000'000), 0);
  // Tab is let go 0.3 s after frame 10: until then a frame costs only its
  // work, after it frames come at the display's pace again.
  int released = -1;
  for (int f = 11; f + 1 < int(g_seen.size()) && released < 0; ++f)
    if (wallS(10, f) >= 0.3) released = f;
  ASSERT_GT(released, 0) << "the run ended while Tab was held";
  EXPECT_GT(virtualS(10, released), 3 * wallS(10, released));
  ASSERT_LT(released + 60, int(g_seen.size()));
  EXPECT_NEAR(wallS(released + 1, released + 60), virtualS(released + 1, released + 60), kPaceS);
}

TEST_F(WindowRunTest, CtrlF5SavesTheFrameAndTheWindowsPicture) {
  g_presses = {{5, SDL_SCANCODE_F5, KMOD_LCTRL, 0}, {8, SDL_SCANCODE_F5, KMOD_LCTRL, 0}};
  ASSERT_EQ(run(12), 0);
  for (const char* name : {"keyprog-shot-001", "keyprog-shot-002"}) {
    SCOPED_TRACE(name);
    struct Expect {
      std::string file;
      png_uint_32 w, h;
    };
    for (const Expect& e : {Expect{std::string(name) + ".png", 320, 200},
                            Expect{std::string(name) + "-window.png", 640, 480}}) {
      ASSERT_TRUE(fs::exists(e.file)) << e.file;
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_file(&image, e.file.c_str())) << e.file;
      EXPECT_EQ(image.width, e.w) << e.file;
      EXPECT_EQ(image.height, e.h) << e.file;
      png_image_free(&image);
    }
  }
  EXPECT_FALSE(fs::exists("keyprog-shot-003.png"));
}

// A name already there, even as a link that leads nowhere or as the
// window's half of a pair, is never written over: the next free pair is.
TEST_F(WindowRunTest, CtrlF5NeverReplacesAFile) {
  fs::create_symlink("nowhere", "keyprog-shot-001.png");
  std::ofstream("keyprog-shot-002-window.png") << "kept";
  g_presses = {{5, SDL_SCANCODE_F5, KMOD_LCTRL, 0}};
  ASSERT_EQ(run(8), 0);
  EXPECT_TRUE(fs::is_symlink("keyprog-shot-001.png"));
  EXPECT_FALSE(fs::exists("keyprog-shot-001-window.png"));
  EXPECT_FALSE(fs::exists("keyprog-shot-002.png"));
  std::ifstream kept("keyprog-shot-002-window.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  EXPECT_TRUE(fs::exists("keyprog-shot-003.png"));
  EXPECT_TRUE(fs::exists("keyprog-shot-003-window.png"));
}

// Closing the window holds Esc down: a program that ends on it ends at
// once, through its own way out; one that does not is stopped a second of
// wall time later.
TEST_F(WindowRunTest, AClosedWindowEndsTheProgramOrStopsItAfterASecond) {
  for (const bool ends_on_esc : {true, false}) {
    SCOPED_TRACE(ends_on_esc ? "ends on Esc" : "ignores Esc");
    g_seen.clear();
    g_ends_on_esc = ends_on_esc;
    g_presses = {{10, SDL_SCANCODE_UNKNOWN, KMOD_NONE, 0}};  // the window closed
    testing::internal::CaptureStderr();
    const int code = run(1'000'000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    const int last = int(g_seen.size()) - 1;
    ASSERT_GT(last, 10);
    if (ends_on_esc) {
      EXPECT_LT(virtualS(10, last), 0.05) << "Esc reaches the program within a few frames";
      EXPECT_EQ(err, "");
    } else {
      EXPECT_GE(wallS(10, last), 1.0 - kPaceS);
      EXPECT_LT(wallS(10, last), 1.0 + kPaceS);
      EXPECT_EQ(err, "keyprog: stopped: the program did not end within 1.0 s\n");
    }
  }
}

// On the host's own clock the machine never runs ahead of it, and a pause
// lasts as long as Pause is held (lower bounds only: a loaded host may be
// late, never early).
TEST_F(WindowRunTest, OnTheHostsClockTheWindowWaitsForTheWallClock) {
  onTheHostsClock();
  g_presses = {{5, SDL_SCANCODE_PAUSE, KMOD_NONE, 200}};
  ASSERT_EQ(run(30), 0);
  ASSERT_EQ(g_seen.size(), 30u);
  EXPECT_GE(wallS(5, 6), 0.2);
  EXPECT_GE(wallS(6, 29), virtualS(6, 29) - 1.0 / 60);
}

// The intro started as from a terminal, in a folder of its own with the
// module beside it, with the environment changed: set (NAME=VALUE) and unset
// (NAME). Killed when still running after five seconds.
struct Started {
  bool ended = false;
  int code = -1;
  double took_s = 0;
  std::string out, err;
  std::vector<std::string> files;  // what the folder holds afterwards
};

using testing_pc::slurp;

Started startIntro(const testing_pc::ScratchDir& scratch, const std::string& name,
                   const std::vector<const char*>& args, const std::vector<std::string>& set,
                   const std::vector<std::string>& unset) {
  const fs::path dir = scratch.folder(name);
  fs::create_directories(dir / "run");
  if (fs::exists(fs::path(RUN_DIR) / "moduul.s3m")) fs::copy_file(fs::path(RUN_DIR) / "moduul.s3m", dir / "run" / "moduul.s3m");
  using WallClock = std::chrono::steady_clock;
  const auto start = WallClock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir((dir / "run").c_str()) != 0) _exit(127);
    for (const std::string& n : unset) unsetenv(n.c_str());
    for (const std::string& kv : set) putenv(const_cast<char*>(kv.c_str()));
    if (!freopen((dir / "stdout.txt").c_str(), "w", stdout) || !freopen((dir / "stderr.txt").c_str(), "w", stderr))
      _exit(127);
    std::vector<char*> argv{const_cast<char*>(INTRO_PATH)};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    execv(INTRO_PATH, argv.data());
    _exit(127);
  }
  Started r;
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && WallClock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  r.took_s = std::chrono::duration<double>(WallClock::now() - start).count();
  if (done == 0) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  r.ended = done == pid && WIFEXITED(status);
  r.code = r.ended ? WEXITSTATUS(status) : -1;
  r.out = slurp(dir / "stdout.txt");
  r.err = slurp(dir / "stderr.txt");
  for (const auto& e : fs::directory_iterator(dir / "run")) r.files.push_back(e.path().filename().string());
  return r;
}

TEST(IntroWithoutAWindow, OneLineNamesHeadlessAndTheExitCodeIs2) {
  testing_pc::ScratchDir scratch;
  struct Case {
    const char* what;
    std::vector<std::string> set, unset;
  };
  const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  std::vector<std::string> no_runtime_dir = no_display;
  no_runtime_dir.push_back("XDG_RUNTIME_DIR");
  const Case cases[] = {
      {"no display", {}, no_display},
      {"an X display that does not answer", {"DISPLAY=:4093"}, no_display},
      {"a Wayland display without its runtime folder", {"WAYLAND_DISPLAY=wayland-4093"}, no_runtime_dir},
      {"SDL told of a driver it does not have", {"SDL_VIDEODRIVER=no-such-driver"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Started r = startIntro(scratch, "no-window", {}, c.set, c.unset);
    ASSERT_TRUE(r.ended) << "still running after 5 s";
    EXPECT_EQ(r.code, 2);
    EXPECT_LT(r.took_s, 1.0);
    EXPECT_EQ(r.out, "");
    // One line of ours and nothing from SDL or the libraries under it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("intro: no window can be opened (", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("--headless runs without one"), std::string::npos) << r.err;
    // Nothing was written before it gave up.
    EXPECT_EQ(r.files, std::vector<std::string>{"moduul.s3m"});
  }
}

TEST(IntroWithoutASoundDevice, SaysSoOnceAndRuns) {
  // Past the set-up screen as fast as headless, then a tenth of a second
  // paced in the window.
  testing_pc::ScratchDir scratch;
  const Started r = startIntro(scratch, "no-sound", {"--keys", "0.5:enter", "--seek", "2", "--until", "2.1"},
                               {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=no-such-driver"}, {});
  ASSERT_TRUE(r.ended) << "still running after 5 s";
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(r.err.rfind("intro: no audio device (", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("; the sound goes nowhere\n"), std::string::npos) << r.err;
}

}  // namespace
