// FireScene: the red ramp, one frame with Esc held (faces at the fixed
// offset, the embers, the copy, the block's release), the flame filter with
// its bottom rows, and the frame rate over the whole 10 s in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "intro/scenes/fire.h"
#include "intro/scenes/quad.h"
#include "intro/scenes/scenes.h"
#include "intro/support/geometry.h"
#include "intro/support/screen.h"
#include "runtime/rtl.h"
#include "tests/common/scene_test.h"

namespace {

class FireSceneTest : public testing_pc::SceneTest {};

// How many draws of the run-time library's generator lead from one seed to
// the other (-1 if none within `limit`).
long drawsBetween(uint32_t from, uint32_t to, long limit) {
  for (long n = 0; n <= limit; ++n, from = from * 134775813u + 1u)
    if (from == to) return n;
  return -1;
}

struct Box {
  int left = 320, top = 200, right = -1, bottom = -1;
  void add(int x, int y) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// Esc held when the scene starts: exactly one frame is computed and shown.
TEST_F(FireSceneTest, EscHeldShowsOneFrame) {
  constexpr uint32_t kSeed = 12345;
  uint32_t seed_after = 0, free_before = 0, free_after = 0;
  machine::FarPtr target;
  run([&] {
    InitTables();
    InitQuads();
    SetMode(0x13);
    free_before = machine::g_machine->memory.freeBytes();
    rtl::RandSeed = kSeed;
    holdEsc();
    FireScene();
    seed_after = rtl::RandSeed;
    target = DrawTarget;
    free_after = machine::g_machine->memory.freeBytes();
  });
  // One frame: 320 embers drawn from the generator.
  EXPECT_EQ(drawsBetween(kSeed, seed_after, 2000), 320);

  // The red ramp, entry i = (i div 4, i div 128, 0). Written from 255 down
  // to 0, so the DAC's write index ends just past entry 0.
  const auto& dac = pc().vga.dac();
  struct Entry {
    int i, r, g, b;
  } entries[] = {{0, 0, 0, 0}, {4, 1, 0, 0}, {127, 31, 0, 0}, {128, 32, 1, 0}, {255, 63, 1, 0}};
  for (const Entry& e : entries) {
    EXPECT_EQ(dac[3 * e.i], e.r) << e.i;
    EXPECT_EQ(dac[3 * e.i + 1], e.g) << e.i;
    EXPECT_EQ(dac[3 * e.i + 2], e.b) << e.i;
  }
  for (int i = 0; i < 256; ++i) ASSERT_EQ(dac[3 * i], i / 4) << i;
  EXPECT_EQ(pc().vga.readDacWriteIndex(), 1);

  // The block went back to the heap, DrawTarget still names it, and the
  // screen holds exactly what the block held after the filter.
  EXPECT_EQ(free_after, free_before);
  EXPECT_EQ(target, FireBuffer);
  const uint8_t* block = linear(FireBuffer);
  for (uint32_t p = 0; p < 64000; ++p) ASSERT_EQ(video(p), block[p]) << p;

  // The faces, drawn at the offset (-6, -42) and filtered once: the lit
  // pixels above the embers span the corners' box widened by the span's
  // extra left pixel and the filter's reach (x - 1 .. x + 2, y - 2 .. y).
  int16_t sx[8], sy[8];
  Box corners;
  for (int v = 0; v < 8; ++v) {
    int16_t x = FrustumVertices[v][0], y = FrustumVertices[v][1], z = FrustumVertices[v][2];
    RotatePoint(x, y, z, FireAngleA, 0, FireStartAngleC);
    ProjectPoint(sx[v], sy[v], x, y, z);
    corners.add(sx[v] + 160 - 6, sy[v] + 120 - 42);
  }
  Box lit;
  for (int y = 0; y < 190; ++y)
    for (int x = 0; x < 320; ++x) {
      if (video(y * 320 + x) != 0) lit.add(x, y);
    }
  EXPECT_EQ(lit.left, corners.left - 2);
  EXPECT_EQ(lit.right, corners.right + 2);
  EXPECT_EQ(lit.top, corners.top - 2);
  EXPECT_EQ(lit.bottom, corners.bottom);
  // Colour 2 x depth + 200, less the filter's step inside a face: at the
  // start the depths are 0, -2, 24, -24, 0, 2; face 4 (-24, the farthest)
  // is left out and face 3 (24, the nearest, turned to the viewer) is drawn
  // last, over all the others: only its 248 (247 once filtered) shows.
  std::map<int, int> interior;  // value -> pixels whose neighbourhood is one value
  for (int y = 3; y < 190; ++y)
    for (int x = 3; x < 317; ++x) {
      uint8_t v = video(y * 320 + x);
      bool flat = true;
      for (int d : {-321, -320, -319, -1, 1, 319, 320, 321}) flat = flat && video(y * 320 + x + d) == v;
      if (v != 0 && flat) ++interior[v];
    }
  std::string values;
  for (auto [v, n] : interior)
    if (n > 20) values += std::to_string(v) + " ";
  EXPECT_EQ(values, "247 ");
}

class FireFilterTest : public testing_pc::SceneTest {
 protected:
  // Runs FireFilter over a block of 64000 bytes followed by 1000 more, all
  // set by `fill` first; returns the whole 65000 bytes afterwards.
  std::vector<uint8_t> filter(const std::function<void(uint8_t*)>& fill) {
    std::vector<uint8_t> out;
    run([&] {
      FireBuffer = rtl::GetMem(65000);
      uint8_t* b = linear(FireBuffer);
      std::fill(b, b + 65000, 0);
      fill(b);
      FireFilter();
      out.assign(b, b + 65000);
    });
    return out;
  }
};

// A block full of 255 (and 255 beyond it): 254 wherever all four samples
// lie inside; in the bottom rows the samples at byte 64000 and beyond count
// as 0, and the bytes beyond the block are neither read nor written.
TEST_F(FireFilterTest, SamplesPastTheBlockReadAsZero) {
  std::vector<uint8_t> b = filter([](uint8_t* b) { std::fill(b, b + 65000, 255); });
  struct Range {
    uint32_t from, to;  // [from, to)
    uint8_t value;
  } ranges[] = {
      {0, 63360, 254},       // (1020 div 4) - 1
      {63360, 63679, 190},   // b[p + 640] past the end: 765 div 4 - 1
      {63679, 63682, 126},   // b[p + 321] too: 510 div 4 - 1
      {63682, 64000, 62},    // b[p + 318] too: 255 div 4 - 1
      {64000, 65000, 255},   // beyond the block: untouched
  };
  for (const Range& r : ranges)
    for (uint32_t p = r.from; p < r.to; ++p) ASSERT_EQ(b[p], r.value) << p;
}

// One lit pixel spreads to the four pixels whose samples it is, by linear
// address (so across the row ends), each getting value div 4 - 1; nothing
// else changes, so every pixel came from the previous pass's values.
TEST_F(FireFilterTest, OnePixelFeedsItsFourNeighboursAbove) {
  struct Case {
    int x, y;
    uint8_t value;
    std::map<int, uint8_t> expected;  // byte -> value after the pass
  } cases[] = {
      // (x, y), (x, y - 2), (x + 2, y - 1), (x - 1, y - 1)
      {100, 50, 200, {{50 * 320 + 100, 49}, {48 * 320 + 100, 49}, {49 * 320 + 102, 49}, {49 * 320 + 99, 49}}},
      // x = 318: its (x + 2, y - 1) is column 0 of row y itself.
      {318, 10, 200, {{10 * 320 + 318, 49}, {8 * 320 + 318, 49}, {10 * 320 + 0, 49}, {9 * 320 + 317, 49}}},
      // x = 0: its (x - 1, y - 1) is column 319 of row y - 2.
      {0, 12, 200, {{12 * 320 + 0, 49}, {10 * 320 + 0, 49}, {11 * 320 + 2, 49}, {10 * 320 + 319, 49}}},
      // Sums of 4 to 7 give 0, 8 gives 1, 3 gives 0 (no step below 0).
      {10, 20, 7, {}},
      {10, 20, 4, {}},
      {10, 20, 3, {}},
      {10, 20, 8, {{20 * 320 + 10, 1}, {18 * 320 + 10, 1}, {19 * 320 + 12, 1}, {19 * 320 + 9, 1}}},
      // A pixel of row 0 feeds only itself: the others lie above the block.
      {5, 0, 255, {{5, 62}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = filter([&](uint8_t* b) { b[c.y * 320 + c.x] = c.value; });
    for (uint32_t p = 0; p < 65000; ++p) {
      auto e = c.expected.find(int(p));
      ASSERT_EQ(b[p], e == c.expected.end() ? 0 : e->second)
          << "lit (" << c.x << "," << c.y << ") = " << int(c.value) << ", byte " << p;
    }
  }
}

// The whole scene: 10 s by the clock, frames as fast as the machine draws
// them. On the default 486 profile that is 40 to 90 frames a second of
// virtual time.
TEST_F(FireSceneTest, RunsTenSecondsAtItsFrameRate) {
  constexpr uint32_t kSeed = 777;
  const std::map<int, std::string> shots = {{35, "fire_0.5s"}, {140, "fire_2s"}, {420, "fire_6s"},
                                            {690, "fire_9.9s"}};
  machine::ns_t start_ns = 0;
  host.on_frame = [&](const machine::Frame& f) {
    int since = int(double(f.time_ns - start_ns) / 1e9 * 70.086);
    auto s = shots.find(since);
    if (start_ns && s != shots.end()) shot(f, s->second);
  };
  uint32_t seed_after = 0;
  machine::ns_t end_ns = 0;
  run([&] {
    InitTables();
    InitQuads();
    SetMode(0x13);
    rtl::RandSeed = kSeed;
    start_ns = machine::g_machine->clock.now_ns();
    FireScene();
    end_ns = machine::g_machine->clock.now_ns();
    seed_after = rtl::RandSeed;
  });
  long draws = drawsBetween(kSeed, seed_after, 320 * 2000);
  ASSERT_GT(draws, 0);
  ASSERT_EQ(draws % 320, 0);
  double seconds = double(end_ns - start_ns) / 1e9;
  double fps = double(draws / 320) / seconds;
  std::printf("fire: %ld frames in %.3f s of virtual time: %.1f frames a second\n", draws / 320, seconds,
              fps);
  RecordProperty("frames_per_second", std::to_string(fps));
  EXPECT_GT(seconds, 10.0);
  EXPECT_LT(seconds, 10.15);
  EXPECT_GE(fps, 40.0);
  EXPECT_LE(fps, 90.0);
}

}  // namespace
