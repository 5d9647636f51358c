// The window on SDL's dummy video driver (a window surface in memory, no
// display): what the surface path draws, which frame a display refresh
// shows and the blend's time weighting, and the host keys that never reach
// the PC.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

#include "host/picture.h"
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
  // A 960 x 720 window (at scale 3): three picture pixels across for one,
  // 3.6 rows down.
  void open(host::Present present = host::Present::kNewest, int scale = 3) {
    std::string error;
    ASSERT_TRUE(window.open("test", false, scale, present, host::ScaleFilter::kNearest, host::Look::kPlain, error))
        << error;
    ASSERT_STREQ(window.path(), "surface");
  }
  // Every window pixel against the frame scaled by nearest neighbour.
  void expectShows(const machine::Frame& f) { expectShowsIn(window, f); }
  static void expectShowsIn(host::Window& window, const machine::Frame& f) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(window.readPicture(rgb, w, h));
    ASSERT_EQ(w * 3, h * 4);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t i = f.pixels[size_t(y * 200 / h) * 320 + size_t(x * 320 / w)];
        const uint8_t* got = &rgb[(size_t(y) * w + x) * 3];
        for (int c = 0; c < 3; ++c)
          if (got[c] != machine::dacTo8(f.dac[i * 3 + c]) && ++wrong < 5)
            ADD_FAILURE() << "window pixel " << x << "," << y << " shows " << int(got[c]) << " in component " << c
                          << " for picture index " << int(i);
      }
    EXPECT_EQ(wrong, 0);
  }
  // Every window pixel against an RGB picture (sw x sh) scaled by nearest
  // neighbour.
  void expectShowsRgb(const std::vector<uint8_t>& src, int sw, int sh) {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    ASSERT_TRUE(window.readPicture(rgb, w, h));
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          const uint8_t want = src[(size_t(y * sh / h) * sw + size_t(x * sw / w)) * 3 + c];
          const uint8_t got = rgb[(size_t(y) * w + x) * 3 + c];
          if (got != want && ++wrong < 5)
            ADD_FAILURE() << "window pixel " << x << "," << y << " shows " << int(got) << " for " << int(want);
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

// Nearest at every whole step, each source pixel as wide as the others:
// the whole picture and a change of a few pixels.
TEST_F(WindowTest, NearestAtEachWholeStep) {
  std::mt19937 rng(13);
  machine::Frame f = graphics(1);
  for (auto& p : f.pixels) p = uint8_t(rng());
  for (int scale : {1, 2, 4, 5}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    host::Window w;
    std::string error;
    ASSERT_TRUE(w.open("test", false, scale, host::Present::kNewest, host::ScaleFilter::kNearest, host::Look::kPlain,
                       error));
    w.take(f), w.showNewest();
    expectShowsIn(w, f);
    f.index++;
    for (int x = 1; x < 319; x += 37) f.pixels[size_t(x % 200) * 320 + x] ^= 0x81;
    w.take(f), w.showNewest();
    expectShowsIn(w, f);
  }
}

// The first and last pixel that differ, against a plain search: rows of
// every length about the sizes the search works in, differing nowhere, in
// one pixel, in one byte of a pixel, at the ends and in between.
template <typename T>
void CheckChangedSpans() {
  std::mt19937 rng(sizeof(T));
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 100, 320, 720})
    for (int k = 0; k < 200; ++k) {
      std::vector<T> a(static_cast<size_t>(n)), b;
      for (T& v : a) v = T(rng());
      b = a;
      const int changes = k % 4;  // none, one, two, or a few
      for (int c = 0; c < (changes == 3 ? 5 : changes); ++c) {
        const int at = k < 8 ? (k % 2 ? n - 1 : 0) : int(rng() % unsigned(n));
        b[size_t(at)] ^= T(1) << (rng() % (8 * sizeof(T)));
      }
      int x0 = 0, x1 = n - 1;
      while (x0 < n && a[size_t(x0)] == b[size_t(x0)]) ++x0;
      while (x1 >= 0 && a[size_t(x1)] == b[size_t(x1)]) --x1;
      host::RowSpan span;
      const bool changed = host::changedSpan(a.data(), b.data(), n, span);
      ASSERT_EQ(changed, x0 < n) << "n " << n << ", case " << k;
      if (!changed) continue;
      EXPECT_EQ(span.x0, x0) << "n " << n << ", case " << k;
      EXPECT_EQ(span.x1, x1) << "n " << n << ", case " << k;
    }
}

TEST(ChangedSpan, FindsTheFirstAndLastPixelThatDiffer) {
  CheckChangedSpans<uint8_t>();
  CheckChangedSpans<uint32_t>();
}

// A fade: a new palette changes the colour of pixels whose indices stay; the
// surface draws again where those pixels are, and what new indices show.
TEST_F(WindowTest, SurfaceShowsWhatANewPaletteRecolours) {
  open();
  std::mt19937 rng(3);
  machine::Frame f = graphics(1);
  for (auto& p : f.pixels) p = uint8_t(rng() % 200);
  // Index 200 at a row's two ends, alone in the middle of another, and in
  // the last pixel.
  for (auto [x, y] : {std::pair{0, 10}, {319, 10}, {160, 90}, {319, 199}}) f.pixels[size_t(y) * 320 + x] = 200;
  window.take(f), window.showNewest();
  expectShows(f);
  struct Fade {
    const char* what;
    std::vector<int> entries;  // DAC entries whose green changes
    bool new_indices;          // and a few pixels change too
  };
  const Fade fades[] = {
      {"a colour a few pixels show", {200}, false},
      {"a colour no pixel shows", {250}, false},
      {"colours and indices at once", {200, 5}, true},
      {"every colour", {}, false},
  };
  for (const Fade& fade : fades) {
    SCOPED_TRACE(fade.what);
    f.index++;
    for (int e : fade.entries) f.dac[size_t(e) * 3 + 1] ^= 0x2A;
    if (fade.entries.empty())
      for (auto& c : f.dac) c = uint8_t(c * 3 / 4);
    if (fade.new_indices)
      for (int x = 40; x < 60; ++x) f.pixels[size_t(150) * 320 + x] = 201;
    window.take(f), window.showNewest();
    expectShows(f);
  }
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

// Every pixel of a blend is the two pictures' mix at the refresh's share, as
// a recording's 60 fps blends are, however the two frames differ: their
// indices, their palettes (a fade), both, or two text screens; and the
// frame after it is shown whole again.
TEST_F(WindowTest, BlendIsTheMixOfTheTwoPicturesEverywhere) {
  open(host::Present::kBlend);
  std::mt19937 rng(5);
  machine::Frame a = graphics(10);
  for (auto& p : a.pixels) p = uint8_t(rng());
  machine::Frame text = a;
  text.mode = machine::VideoMode::Text80x25;
  for (uint8_t i = 0; i < 16; ++i) text.attr_palette[i] = i;
  for (size_t i = 0; i < 4000; i += 2) text.pixels[i] = uint8_t('A' + i % 26), text.pixels[i + 1] = uint8_t(i % 127 + 1);
  struct Case {
    const char* what;
    bool text, new_indices, new_palette;
  };
  const Case cases[] = {
      {"new indices, one palette", false, true, false},
      {"a fade: the same indices, a new palette", false, false, true},
      {"new indices and a new palette", false, true, true},
      {"two text screens", true, true, false},
  };
  uint64_t index = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine::Frame older = c.text ? text : a;
    older.index = ++index;
    older.time_ns = graphics(index).time_ns;
    machine::Frame newer = older;
    newer.index = ++index;
    newer.time_ns = graphics(index).time_ns;
    if (c.new_indices)
      for (int k = 0; k < 3000; ++k) newer.pixels[rng() % (c.text ? 4000 : 64000)] ^= 0x21;
    if (c.new_palette)
      for (auto& v : newer.dac) v = uint8_t(63 - v);
    window.take(older);
    window.take(newer);
    std::vector<uint8_t> ra, rb, want;
    machine::renderRgb(older, ra);
    machine::renderRgb(newer, rb);
    ASSERT_NE(ra, rb) << "two pictures";
    for (const double share : {0.3, 0.5, 0.91}) {
      const machine::ns_t at = older.time_ns + machine::ns_t(share * double(newer.time_ns - older.time_ns));
      const host::RefreshPick pick = host::pickForRefresh(host::Present::kBlend, true, older.time_ns, newer.time_ns, at, true);
      ASSERT_EQ(pick.kind, host::RefreshPick::kBlend);
      ASSERT_TRUE(window.refresh(at)) << share;
      want.resize(rb.size());
      for (size_t i = 0; i < rb.size(); ++i)
        want[i] = uint8_t((ra[i] * (256 - pick.newer_share) + rb[i] * pick.newer_share + 128) >> 8);
      expectShowsRgb(want, newer.width(), newer.height());
    }
    ASSERT_TRUE(window.refresh(newer.time_ns));
    expectShowsRgb(rb, newer.width(), newer.height());
  }
}

// Blends one after another, as a run makes them: each where its own two
// frames differ, the last one's spans back to the plain picture, across
// palettes and pictures that do not change.
TEST_F(WindowTest, BlendsOneAfterAnother) {
  open(host::Present::kBlend);
  std::mt19937 rng(9);
  machine::Frame f = graphics(1);
  for (auto& p : f.pixels) p = uint8_t(rng());
  auto change = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) f.pixels[size_t(y) * 320 + x] = uint8_t(rng());
  };
  auto newPalette = [&] {
    for (auto& v : f.dac) v = uint8_t(rng() % 64);
  };
  struct Step {
    const char* what;
    std::vector<std::function<void()>> frames;  // each makes the next frame from the last
  };
  std::array<uint8_t, 64000> before{};
  const std::vector<Step> steps = {
      {"a first pair", {[] {}, [&] { before = f.pixels, change(10, 10, 60, 40); }}},
      {"two frames at once, the first undoing that change", {[&] { f.pixels = before; }, [&] { change(0, 60, 9, 70); }}},
      {"a change elsewhere", {[&] { change(200, 100, 300, 190); }}},
      {"a new palette with it", {[&] { change(0, 0, 320, 2), newPalette(); }}},
      {"one palette again", {[&] { change(10, 10, 60, 40); }}},
      {"the same picture", {[] {}}},
      {"two frames of a new palette at once", {[&] { newPalette(), change(5, 150, 9, 199); }, [&] { change(100, 50, 101, 51); }}},
      {"a change in one corner pixel", {[&] { f.pixels[63999] ^= 1; }}},
  };
  std::vector<machine::Frame> taken;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const auto& make : step.frames) {
      make();
      f.index++;
      f.time_ns = graphics(f.index).time_ns;
      window.take(f);
      taken.push_back(f);
    }
    const machine::Frame& older = taken[taken.size() - 2];
    const machine::Frame& newer = taken.back();
    const machine::ns_t at = (older.time_ns + newer.time_ns) / 2;
    std::vector<uint8_t> ra, rb;
    machine::renderRgb(older, ra);
    machine::renderRgb(newer, rb);
    const host::RefreshPick pick =
        host::pickForRefresh(host::Present::kBlend, true, older.time_ns, newer.time_ns, at, ra != rb);
    window.refresh(at);
    std::vector<uint8_t> want = ra;
    if (pick.kind == host::RefreshPick::kBlend)
      for (size_t i = 0; i < want.size(); ++i)
        want[i] = uint8_t((ra[i] * (256 - pick.newer_share) + rb[i] * pick.newer_share + 128) >> 8);
    expectShowsRgb(want, 320, 200);
  }
}

// The window's picture, sharp or with the monitor's look, on both paths: on
// the surface (no GPU) it is the processor's picture exactly (host/scaler.h,
// host/crt.h), placed at the largest 4:3 size; through a renderer (here SDL's
// software one, standing in for a GPU's) the same within the filtering's
// rounding for sharp, and for the look the same beams (host/window_look.h:
// fitted to the processor's, without its horizontal softness).
TEST_F(WindowTest, SharpAndTheMonitorsLookOnBothPaths) {
  std::mt19937 rng(11);
  machine::Frame f = graphics(1);
  // Blocks of 4 x 4 pixels of random colours: edges everywhere, and flat
  // insides to compare.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) f.pixels[size_t(y) * 320 + x] = uint8_t((y / 4 * 80 + x / 4) * 2654435761u >> 24);
  std::vector<uint8_t> src;
  machine::renderRgb(f, src);
  const struct {
    const char* what;
    int scale;  // 0: fullscreen on the dummy driver's 1024 x 768 display
    host::Look look;
  } cases[] = {
      {"sharp at 960 x 720", 3, host::Look::kPlain},
      {"sharp at 1280 x 960", 4, host::Look::kPlain},
      {"sharp at 1024 x 768 (columns of 3 and 4 pixels, blended between)", 0, host::Look::kPlain},
      {"the look at 1280 x 960 (too few rows: sharp)", 4, host::Look::kCrt},
      {"the look at 1600 x 1200", 5, host::Look::kCrt},
      {"the look with the grille at 1920 x 1440", 6, host::Look::kCrtGrille},
  };
  for (const bool renderer : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (renderer ? ", renderer" : ", surface"));
      if (renderer) setenv("SDL_RENDER_DRIVER", "software", 1);
      host::Window w;
      std::string error;
      ASSERT_TRUE(w.open("test", c.scale == 0, c.scale == 0 ? 3 : c.scale, host::Present::kNewest,
                         host::ScaleFilter::kSharp, c.look, error))
          << error;
      unsetenv("SDL_RENDER_DRIVER");
      ASSERT_STREQ(w.path(), renderer ? "renderer" : "surface");
      w.take(f);
      ASSERT_TRUE(w.showNewest());
      std::vector<uint8_t> rgb;
      int width = 0, height = 0;
      ASSERT_TRUE(w.readPicture(rgb, width, height));
      ASSERT_EQ(width, c.scale == 0 ? 1024 : 320 * c.scale);
      ASSERT_EQ(height, c.scale == 0 ? 768 : 240 * c.scale);
      std::vector<uint8_t> want;
      host::PictureMaker().draw(src.data(), 320, 200, c.look, width, height, want);
      ASSERT_EQ(rgb.size(), want.size());
      if (!renderer) {
        EXPECT_TRUE(rgb == want);
        // A change to a few rows (one at the bottom edge) is drawn where it
        // reaches, and the picture is the whole one's again.
        machine::Frame g = f;
        g.index = 2;
        for (int x = 100; x < 140; ++x) g.pixels[50 * 320 + x] ^= 0x3C, g.pixels[51 * 320 + x + 7] ^= 0x11;
        for (int x = 0; x < 320; x += 3) g.pixels[199 * 320 + x] ^= 0x77;
        w.take(g);
        ASSERT_TRUE(w.showNewest());
        ASSERT_TRUE(w.readPicture(rgb, width, height));
        std::vector<uint8_t> g_rgb;
        machine::renderRgb(g, g_rgb);
        host::PictureMaker().draw(g_rgb.data(), 320, 200, c.look, width, height, want);
        EXPECT_TRUE(rgb == want) << "after a change";
        continue;
      }
      auto meanDifference = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        double sum = 0;
        for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
        return sum / double(a.size());
      };
      const bool beams = c.look != host::Look::kPlain && height >= 1200;
      // Edges everywhere: where lines of different colours meet the beams
      // differ a little.
      EXPECT_LT(meanDifference(rgb, want), beams ? 8.0 : 1.5);
      if (beams) {
        // A gradient down, nearly flat from line to line: the same beams.
        machine::Frame flat = f;
        for (int y = 0; y < 200; ++y) std::fill_n(&flat.pixels[size_t(y) * 320], 320, uint8_t(y * 1.25));
        flat.index = 2;
        w.take(flat);
        ASSERT_TRUE(w.showNewest());
        ASSERT_TRUE(w.readPicture(rgb, width, height));
        machine::renderRgb(flat, src);
        host::PictureMaker().draw(src.data(), 320, 200, c.look, width, height, want);
        EXPECT_LT(meanDifference(rgb, want), 2.5);
        machine::renderRgb(f, src);
      }
    }
}

// The title names the program and the run's moment; a pause shows "Paused"
// over the middle of the picture, a fast run a small mark in its top right
// corner, on both paths, and the picture comes back whole when they go.
TEST_F(WindowTest, TheTitleAndTheMarksOverThePicture) {
  machine::Frame f = graphics(1);
  std::fill(f.pixels.begin(), f.pixels.end(), uint8_t(0x9F));  // a mid colour, flat
  for (const bool renderer : {false, true}) {
    SCOPED_TRACE(renderer ? "renderer" : "surface");
    if (renderer) setenv("SDL_RENDER_DRIVER", "software", 1);
    host::Window w;
    std::string error;
    ASSERT_TRUE(w.open("test", false, 3, host::Present::kNewest, host::ScaleFilter::kSharp, host::Look::kPlain, error))
        << error;
    unsetenv("SDL_RENDER_DRIVER");
    w.take(f);
    w.showNewest();
    std::vector<uint8_t> plain, rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(w.readPicture(plain, width, height));
    // Of a square of the window around (x, y): pixels darker than the
    // picture, and white ones.
    auto count = [&](const std::vector<uint8_t>& pic, int x0, int y0, int size, int& dark, int& white) {
      dark = white = 0;
      for (int y = y0; y < y0 + size; ++y)
        for (int x = x0; x < x0 + size; ++x) {
          const uint8_t* p = &pic[(size_t(y) * width + x) * 3];
          const uint8_t* q = &plain[(size_t(y) * width + x) * 3];
          white += p[0] == 255 && p[1] == 255 && p[2] == 255;
          dark += p[0] + p[1] + p[2] + 60 < q[0] + q[1] + q[2];
        }
    };
    int dark = 0, white = 0;
    w.setStatus(40'250'000'000, host::WindowMark::kNone);
    EXPECT_EQ(w.title(), "test - 40.2 s");
    w.setStatus(40'290'000'000, host::WindowMark::kPaused);
    EXPECT_EQ(w.title(), "test - 40.2 s - Paused");
    ASSERT_TRUE(w.readPicture(rgb, width, height));
    count(rgb, width / 2 - 40, height / 2 - 20, 40, dark, white);
    EXPECT_GT(dark, 200) << "the box behind \"Paused\"";
    EXPECT_GT(white, 100) << "its letters";
    count(rgb, width - 40, 10, 30, dark, white);
    EXPECT_EQ(dark + white, 0) << "no fast mark in the corner";
    w.setStatus(41'000'000'000, host::WindowMark::kFast);
    EXPECT_EQ(w.title(), "test - 41.0 s - fast");
    ASSERT_TRUE(w.readPicture(rgb, width, height));
    count(rgb, width / 2 - 40, height / 2 - 20, 40, dark, white);
    EXPECT_EQ(dark + white, 0) << "\"Paused\" is gone";
    count(rgb, width - 45, 5, 40, dark, white);
    EXPECT_GT(dark, 100) << "the fast mark";
    EXPECT_GT(white, 20);
    w.setStatus(41'000'000'000, host::WindowMark::kNone);
    ASSERT_TRUE(w.readPicture(rgb, width, height));
    EXPECT_TRUE(rgb == plain) << "the picture whole again";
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
