// The window on SDL's dummy video driver (a window surface in memory, no
// display): what the surface path draws, which frame a display refresh
// shows and the blend's time weighting, and the host keys that never reach
// the PC.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "host/window.h"
#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/pic.h"

namespace {

using host::Window;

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
  host::KeyFeed keys(clock, keyboard);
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
    host::WindowEvents e = window.pump(&keys);
    EXPECT_EQ(e.screenshot, c.screenshot);
    EXPECT_EQ(e.pause, c.pause);
    EXPECT_EQ(window.fastHeld(), c.fast);
    for (uint8_t scan : {uint8_t(0x3F), uint8_t(0x1E), uint8_t(0x0F), uint8_t(0x1D)})
      EXPECT_EQ(keyboard.held(scan, false), scan == c.pc_scan) << "scan code " << int(scan);
    key(c.key, true, c.mod, true);  // the host's auto-repeat: no second screenshot or pause
    e = window.pump(&keys);
    EXPECT_FALSE(e.screenshot);
    EXPECT_FALSE(e.pause);
    key(c.key, false, c.mod);
    window.pump(&keys);
    clock.advance(host::KeyFeed::kLeastHoldNs);  // a key is held at least that long
    clock.runDue();
    EXPECT_FALSE(window.fastHeld());
    EXPECT_FALSE(keyboard.held(c.pc_scan, false));
  }
}

}  // namespace
