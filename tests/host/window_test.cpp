// The window on SDL's dummy video driver (a window surface in memory, no
// display): what the surface path draws, which frame a display refresh
// shows and the blend's time weighting, and the host keys that never reach
// the PC. And the presenting schedule on a simulated wall clock: which
// picture each display refresh shows, wherever the machine's frames fall.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

#include "host/window.h"
#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/pic.h"

namespace {

using host::RefreshPick;
using host::RefreshSchedule;
using host::Window;

// The window host's presenting as its pace() does it, on a simulated wall
// clock with virtual time equal to wall time: machine frame k falls at
// (k + 1) * frame_ns and is made compute_ns(k) after the machine went on;
// after each frame every refresh the schedule gives is shown at its moment
// (the machine sleeps until it) or at once when it has passed. With
// vsync_phase_ns set, a present waits for the display's next refresh
// (phase + n * vsync_period_ns), and the host presents lead_ns early.
struct PresentSim {
  struct Shown {
    int64_t at_ns, done_ns;
    RefreshPick pick;
    int older, newer;  // the frames held at that refresh
  };
  int64_t period_ns = 16'666'667;
  int64_t frame_ns = 14'268'051;  // 359200 dots at 25.175 MHz
  std::function<int64_t(int)> compute_ns = [](int) { return int64_t(400'000); };
  host::Present present = host::Present::kNewest;
  std::optional<int64_t> vsync_phase_ns;
  int64_t vsync_period_ns = 0, lead_ns = 0;
  RefreshSchedule schedule;

  std::vector<Shown> run(int frames) {
    std::vector<Shown> shown;
    schedule.start(period_ns, period_ns);
    int64_t now = 0;
    for (int k = 0; k < frames; ++k) {
      const int64_t t = int64_t(k + 1) * frame_ns;
      now += compute_ns(k);
      while (const std::optional<int64_t> r = schedule.dueBy(t + lead_ns, now)) {
        now = std::max(now, *r - lead_ns);
        const RefreshPick pick = host::pickForRefresh(present, k > 0, machine::ns_t(t - frame_ns),
                                                      machine::ns_t(t), machine::ns_t(*r), true);
        std::optional<int64_t> vsync;
        if (vsync_phase_ns) {
          const int64_t before = now;
          const int64_t n = (now - *vsync_phase_ns + vsync_period_ns - 1) / vsync_period_ns;
          now = *vsync_phase_ns + n * vsync_period_ns;
          if (now - before > 1'000'000) vsync = now;
        }
        schedule.shown(vsync);
        shown.push_back({*r, now, pick, k - 1, k});
      }
    }
    return shown;
  }
  // The frame a refresh at at_ns must show: the newest at or before it.
  int newestAt(int64_t at_ns) const { return int(at_ns / frame_ns) - 1; }
  static int frameShown(const Shown& s) { return s.pick.kind == RefreshPick::kNewer ? s.newer : s.older; }
};

TEST(PresentScheduleTest, EveryRefreshShowsThePictureOfItsMoment) {
  struct Case {
    const char* what;
    double refresh_hz;
    host::Present present;
  };
  const Case cases[] = {
      {"60 Hz, newest", 60, host::Present::kNewest},    {"60 Hz, blend", 60, host::Present::kBlend},
      {"59.94 Hz, newest", 59.94, host::Present::kNewest}, {"75 Hz, blend", 75, host::Present::kBlend},
      {"144 Hz, newest", 144, host::Present::kNewest},  {"144 Hz, blend", 144, host::Present::kBlend},
      {"50 Hz, newest", 50, host::Present::kNewest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresentSim sim;
    sim.period_ns = int64_t(1e9 / c.refresh_hz);
    sim.present = c.present;
    const std::vector<PresentSim::Shown> shown = sim.run(700);  // ten seconds
    EXPECT_EQ(sim.schedule.missed(), 0u);
    ASSERT_GT(shown.size(), size_t(9.5 * c.refresh_hz));
    int wrong = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const PresentSim::Shown& s = shown[i];
      // One refresh after another, none left out, each shown at its moment.
      const bool ok_time = s.at_ns == int64_t(i + 1) * sim.period_ns && s.done_ns == s.at_ns;
      bool ok_pick;
      if (s.at_ns < sim.frame_ns) {
        ok_pick = s.pick.kind == RefreshPick::kNothing;  // before the first frame
      } else if (c.present == host::Present::kNewest) {
        ok_pick = PresentSim::frameShown(s) == sim.newestAt(s.at_ns);
      } else {
        // Between the frame before its moment and the one after, weighted.
        const int64_t older_ns = int64_t(s.older + 1) * sim.frame_ns;
        const uint32_t share = uint32_t((s.at_ns - older_ns) * 256 / sim.frame_ns);
        ok_pick = s.older == sim.newestAt(s.at_ns) && s.at_ns < int64_t(s.newer + 1) * sim.frame_ns &&
                  (share == 0 ? s.pick.kind == RefreshPick::kOlder
                              : s.pick.kind == RefreshPick::kBlend && s.pick.newer_share == share);
      }
      if ((!ok_time || !ok_pick) && ++wrong < 5)
        ADD_FAILURE() << "refresh " << i << " at " << s.at_ns << " shown at " << s.done_ns << ": frames "
                      << s.older << "/" << s.newer << ", kind " << s.pick.kind << ", share " << s.pick.newer_share;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PresentScheduleTest, ABusyHostMissesOnlyTheRefreshesItSleptThrough) {
  // Frame 30 takes 60 ms to make: the refreshes that passed meanwhile are
  // missed but for the last, shown late with the frame of its own moment;
  // the schedule then goes on where it was.
  PresentSim sim;
  sim.compute_ns = [](int k) { return k == 30 ? int64_t(60'000'000) : int64_t(400'000); };
  const std::vector<PresentSim::Shown> shown = sim.run(200);
  EXPECT_EQ(sim.schedule.missed(), 2u);
  int jumps = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const PresentSim::Shown& s = shown[i];
    EXPECT_EQ(s.at_ns % sim.period_ns, 0) << "refresh " << i;
    if (i > 0 && s.at_ns - shown[i - 1].at_ns != sim.period_ns) {
      ++jumps;
      EXPECT_EQ(s.at_ns - shown[i - 1].at_ns, 3 * sim.period_ns);
      EXPECT_GT(s.done_ns, s.at_ns) << "shown late";
    }
    EXPECT_EQ(PresentSim::frameShown(s), sim.newestAt(s.at_ns)) << "refresh " << i;
  }
  EXPECT_EQ(jumps, 1);
}

TEST(PresentScheduleTest, VsyncKeepsTheScheduleOnTheDisplaysRefreshes) {
  // The display refreshes at 59.94 Hz, 5 ms off the schedule's first guess
  // of 60 Hz: each present waits for it, and every display refresh gets
  // exactly one picture (left alone, the guess would drift by a refresh in
  // about 17 s).
  PresentSim sim;
  sim.vsync_phase_ns = 5'000'000;
  sim.vsync_period_ns = 16'683'350;
  sim.lead_ns = 2'000'000;
  const std::vector<PresentSim::Shown> shown = sim.run(2100);  // thirty seconds
  ASSERT_GT(shown.size(), 1790u);
  for (size_t i = 1; i < shown.size(); ++i) {
    const int64_t vblank = (shown[i].done_ns - 5'000'000) / sim.vsync_period_ns;
    EXPECT_EQ((shown[i].done_ns - 5'000'000) % sim.vsync_period_ns, 0);
    EXPECT_EQ(vblank - (shown[i - 1].done_ns - 5'000'000) / sim.vsync_period_ns, 1) << "refresh " << i;
    EXPECT_EQ(PresentSim::frameShown(shown[i]), sim.newestAt(shown[i].at_ns)) << "refresh " << i;
  }
  EXPECT_EQ(sim.schedule.missed(), 0u);
}

TEST(PresentScheduleTest, PickForRefresh) {
  using host::Present;
  struct Case {
    const char* what;
    Present present;
    bool have_older, blendable;
    machine::ns_t at_ns;
    RefreshPick::Kind kind;
    uint32_t share;
  };
  // The older frame at 1000, the newer at 2000.
  const Case cases[] = {
      {"only one frame, before it", Present::kNewest, false, true, 1500, RefreshPick::kNothing, 0},
      {"only one frame, after it", Present::kBlend, false, true, 2000, RefreshPick::kNewer, 0},
      {"newest, between", Present::kNewest, true, true, 1999, RefreshPick::kOlder, 0},
      {"newest, at the newer", Present::kNewest, true, true, 2000, RefreshPick::kNewer, 0},
      {"blend, a quarter on", Present::kBlend, true, true, 1250, RefreshPick::kBlend, 64},
      {"blend, at the older", Present::kBlend, true, true, 1000, RefreshPick::kOlder, 0},
      {"blend, before the older", Present::kBlend, true, true, 900, RefreshPick::kOlder, 0},
      {"blend, at the newer", Present::kBlend, true, true, 2000, RefreshPick::kNewer, 0},
      {"blend, frames that do not mix", Present::kBlend, true, false, 1500, RefreshPick::kOlder, 0},
  };
  for (const Case& c : cases) {
    const RefreshPick p = host::pickForRefresh(c.present, c.have_older, 1000, 2000, c.at_ns, c.blendable);
    EXPECT_EQ(p.kind, c.kind) << c.what;
    EXPECT_EQ(p.newer_share, c.share) << c.what;
  }
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("SDL_RENDER_DRIVER");
  }
  // A 960 x 720 window: three picture pixels across for one, 3.6 rows down.
  void open(host::Present present = host::Present::kNewest) {
    std::string error;
    ASSERT_TRUE(window.open("test", false, 3, present, error)) << error;
    ASSERT_STREQ(window.path(), "surface");
  }
  // Every window pixel against the frame scaled by nearest neighbour.
  void expectShows(const machine::Frame& f) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(window.readPicture(rgb, w, h));
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 720);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t i = f.pixels[size_t(y * 200 / 720) * 320 + size_t(x / 3)];
        const uint8_t* got = &rgb[(size_t(y) * w + x) * 3];
        for (int c = 0; c < 3; ++c)
          if (got[c] != machine::dacTo8(f.dac[i * 3 + c]) && ++wrong < 5)
            ADD_FAILURE() << "window pixel " << x << "," << y << " shows " << int(got[c]) << " in component " << c
                          << " for picture index " << int(i);
      }
    EXPECT_EQ(wrong, 0);
  }
  static machine::Frame graphics(uint64_t index) {
    machine::Frame f;
    f.mode = machine::VideoMode::Graphics320x200;
    f.index = index;
    f.time_ns = machine::ns_t(index * 1'000'000'000ull * 359200 / 25175000);
    for (int i = 0; i < 256; ++i) f.dac[i * 3] = uint8_t(i & 63), f.dac[i * 3 + 1] = uint8_t(i >> 2), f.dac[i * 3 + 2] = 63;
    return f;
  }
  Window window;
};

TEST_F(WindowTest, SurfaceShowsEveryChangeOfThePicture) {
  open();
  std::mt19937 rng(7);
  machine::Frame f = graphics(1);
  for (auto& p : f.pixels) p = uint8_t(rng());
  window.take(f), window.showNewest();
  expectShows(f);
  // Changes the span search must find: single pixels at both ends of a row,
  // the first and last rows, a pixel right after an eight-byte word, a
  // whole row, scattered dots, and a new palette with the same indices.
  struct Change {
    const char* what;
    std::vector<std::pair<int, int>> pixels;  // x, y
  };
  std::vector<Change> changes = {
      {"corners", {{0, 0}, {319, 0}, {0, 199}, {319, 199}}},
      {"word edges", {{7, 50}, {8, 51}, {312, 52}, {311, 53}, {63, 54}, {64, 54}}},
      {"one pixel", {{160, 100}}},
  };
  Change row{"a whole row", {}};
  for (int x = 0; x < 320; ++x) row.pixels.push_back({x, 120});
  changes.push_back(row);
  Change dots{"scattered dots", {}};
  for (int k = 0; k < 800; ++k) dots.pixels.push_back({int(rng() % 320), int(rng() % 200)});
  changes.push_back(dots);
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    f.index++;
    for (auto [x, y] : c.pixels) f.pixels[size_t(y) * 320 + x] ^= 0x5A;
    window.take(f), window.showNewest();
    expectShows(f);
  }
  f.index++;
  f.dac[0x5A * 3] ^= 0x3F;
  window.take(f), window.showNewest();
  expectShows(f);
  f.index++;
  window.take(f), window.showNewest();  // the same picture again: nothing to draw
  expectShows(f);
}

TEST_F(WindowTest, RefreshShowsTheNewestFrameOfItsMoment) {
  open();
  machine::Frame f1 = graphics(1), f2 = graphics(2), f3 = graphics(3);
  std::fill(f1.pixels.begin(), f1.pixels.end(), uint8_t(10));
  std::fill(f2.pixels.begin(), f2.pixels.end(), uint8_t(20));
  f3.pixels = f2.pixels;  // a new frame, the same picture
  window.take(f1);
  EXPECT_FALSE(window.refresh(f1.time_ns - 1)) << "a refresh before the first frame has nothing to show";
  window.take(f2);
  EXPECT_TRUE(window.refresh(f2.time_ns - 1));
  expectShows(f1);
  EXPECT_FALSE(window.refresh(f2.time_ns - 1)) << "the same picture again";
  EXPECT_TRUE(window.refresh(f2.time_ns));
  expectShows(f2);
  EXPECT_EQ(window.shownFrame(), 2u);
  window.take(f3);
  EXPECT_FALSE(window.refresh(f3.time_ns)) << "a new frame with the picture shown is not drawn again";
  expectShows(f2);
}

TEST_F(WindowTest, BlendShowsThePictureOfEachRefreshsMoment) {
  // Index 1 is grey, its level rising with the frames: a refresh between two
  // frames shows the two levels weighted by where its moment falls.
  open(host::Present::kBlend);
  auto grey = [](uint64_t k) { return uint8_t(k * 3 % 64); };
  machine::Frame f = graphics(1);
  std::fill(f.pixels.begin(), f.pixels.end(), uint8_t(1));
  machine::ns_t prev_ns = 0;
  for (uint64_t k = 1; k <= 20; ++k) {
    f.index = k;
    f.time_ns = graphics(k).time_ns;
    f.dac[3] = f.dac[4] = f.dac[5] = grey(k);
    window.take(f);
    if (k == 1) {
      prev_ns = f.time_ns;
      continue;
    }
    for (double share : {0.0, 0.1, 0.5, 0.77, 1.0}) {
      const machine::ns_t at = prev_ns + machine::ns_t(share * double(f.time_ns - prev_ns));
      window.refresh(at);
      std::vector<uint8_t> rgb;
      int w = 0, h = 0;
      ASSERT_TRUE(window.readPicture(rgb, w, h));
      const double a = machine::dacTo8(grey(k - 1)), b = machine::dacTo8(grey(k));
      for (size_t px : {size_t(0), (360 * size_t(w) + 480), size_t(w) * h - 1})
        EXPECT_NEAR(rgb[px * 3], a + (b - a) * share, 1.0) << "frame " << k << ", share " << share;
    }
    prev_ns = f.time_ns;
  }
}

TEST_F(WindowTest, HostKeysStayWithTheHost) {
  open();
  machine::Clock clock;
  machine::Pic pic;
  machine::Keyboard keyboard(clock, pic);
  auto key = [](SDL_Scancode s, bool down, uint16_t mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = s;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  };
  struct Case {
    const char* what;
    SDL_Scancode key;
    uint16_t mod;
    bool screenshot, pause, fast;
    uint8_t pc_scan;  // what the PC keyboard then holds (0: nothing)
  };
  const Case cases[] = {
      {"Ctrl+F5 takes a screenshot", SDL_SCANCODE_F5, KMOD_LCTRL, true, false, false, 0},
      {"Pause pauses", SDL_SCANCODE_PAUSE, KMOD_NONE, false, true, false, 0},
      {"Tab runs fast while held", SDL_SCANCODE_TAB, KMOD_NONE, false, false, true, 0},
      {"F5 alone is the PC's", SDL_SCANCODE_F5, KMOD_NONE, false, false, false, 0x3F},
      {"A is the PC's", SDL_SCANCODE_A, KMOD_NONE, false, false, false, 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    key(c.key, true, c.mod);
    host::WindowEvents e = window.pump(&keyboard);
    EXPECT_EQ(e.screenshot, c.screenshot);
    EXPECT_EQ(e.pause, c.pause);
    EXPECT_EQ(window.fastHeld(), c.fast);
    for (uint8_t scan : {uint8_t(0x3F), uint8_t(0x1E), uint8_t(0x0F), uint8_t(0x1D)})
      EXPECT_EQ(keyboard.held(scan, false), scan == c.pc_scan) << "scan code " << int(scan);
    key(c.key, true, c.mod, true);  // the host's auto-repeat: no second screenshot or pause
    e = window.pump(&keyboard);
    EXPECT_FALSE(e.screenshot);
    EXPECT_FALSE(e.pause);
    key(c.key, false, c.mod);
    window.pump(&keyboard);
    EXPECT_FALSE(window.fastHeld());
    EXPECT_FALSE(keyboard.held(c.pc_scan, false));
  }
}

}  // namespace
