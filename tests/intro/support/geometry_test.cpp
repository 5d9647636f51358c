// Trigonometric tables, RotatePoint, ProjectPoint and SortByKey.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "common/program_test.h"
#include "intro/support/geometry.h"

namespace {

using testing_pc::ProgramTest;

// Pins the integer results of the 3D helpers: table contents, rotation, projection and the paired
// sort. The tables and sort arrays are globals, so InitTables runs before every test. RotatePoint
// overwrites its three coordinates, while ProjectPoint writes to separate outputs.
class Geometry : public ProgramTest {
 protected:
  void SetUp() override {
    SortKeys[7] = 99;  // InitTables must clear what a previous run left
    run([] { InitTables(); });
  }
};

TEST_F(Geometry, TablesHoldNegatedCosineAndSine) {
  struct Entry { int i, cos, sin; };
  // A full turn is 256 steps, so 64 is a quarter turn. Entry 4: 128 * sin(5.625 degrees) = 12.55,
  // stored as -13.
  for (Entry e : {Entry{0, -128, 0}, {1, -128, -3}, {2, -128, -6}, {3, -128, -9}, {4, -127, -13},
                  {32, -91, -91}, {64, 0, -128}, {128, 128, 0}, {192, 0, 128}, {255, -128, 3}}) {
    EXPECT_EQ(CosTable[e.i], e.cos) << e.i;
    EXPECT_EQ(SinTable[e.i], e.sin) << e.i;
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(CosTable[i], std::lround(-128 * std::cos(i * M_PI / 128))) << i;
    EXPECT_EQ(SinTable[i], std::lround(-128 * std::sin(i * M_PI / 128))) << i;
  }
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(SortKeys[i] | SortValues[i], 0) << i;
}

TEST_F(Geometry, RotatePoint) {
  struct Case {
    std::array<int16_t, 3> in;
    uint8_t a1, a2, a3;
    std::array<int16_t, 3> out;
  };
  // The angles turn the y-z, x-z and x-y planes in that order. For 32 steps, 100 * 91 / 128 =
  // 71.09 gives 71.
  const Case cases[] = {
      {{10, 20, 30}, 0, 0, 0, {10, 20, 30}},
      {{10, 20, 30}, 0, 64, 0, {-30, 20, 10}},
      {{10, 20, 30}, 64, 0, 0, {10, 30, -20}},
      {{10, 20, 30}, 0, 0, 64, {-20, 10, 30}},
      {{10, 20, 30}, 0, 128, 0, {-10, 20, -30}},
      {{100, 0, 0}, 0, 32, 0, {71, 0, 71}},  // intermediates of -71.09 truncate toward zero
  };
  for (const Case& c : cases) {
    int16_t x = c.in[0], y = c.in[1], z = c.in[2];
    RotatePoint(x, y, z, c.a1, c.a2, c.a3);
    EXPECT_EQ((std::array<int16_t, 3>{x, y, z}), c.out)
        << int(c.a1) << "," << int(c.a2) << "," << int(c.a3);
  }
}

TEST_F(Geometry, ProjectPoint) {
  struct Case { int16_t x, y, z, sx, sy; };
  // The results follow 200 * x / (z - 200), truncated toward zero: x = 60, z = 60 gives 12000 /
  // -140 = -85.7, so -85. At z = 200 the divisor would be 0, and both outputs are -1.
  for (Case c : {Case{10, 20, 0, -10, -20}, {10, 20, 100, -20, -40}, {3, -3, -200, -1, 1},
                 {60, 0, 60, -85, 0}, {0, 0, 200, -1, -1}, {-500, 77, 200, -1, -1},
                 {100, -100, 400, 100, -100}}) {
    // No case expects 7, so an output left unwritten shows up.
    int16_t sx = 7, sy = 7;
    ProjectPoint(sx, sy, c.x, c.y, c.z);
    EXPECT_EQ(sx, c.sx) << c.x << "," << c.y << "," << c.z;
    EXPECT_EQ(sy, c.sy) << c.x << "," << c.y << "," << c.z;
  }
}

TEST_F(Geometry, SortByKeyAppliesTheSameExchangesToTheValues) {
  const int16_t keys[] = {5, -3, 5, 0, 12, -3}, values[] = {1, 2, 3, 4, 5, 6};
  // Sorting starts at entry 1, hence the shift by one.
  for (int i = 0; i < 6; ++i) SortKeys[i + 1] = keys[i], SortValues[i + 1] = values[i];
  SortByKey(6);
  // Equal keys pin the order of their values too: the two -3 keys give 2, then 6.
  const int16_t wantKeys[] = {-3, -3, 0, 5, 5, 12}, wantValues[] = {2, 6, 4, 1, 3, 5};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(SortKeys[i + 1], wantKeys[i]) << i;
    EXPECT_EQ(SortValues[i + 1], wantValues[i]) << i;
  }
  // A full table: ascending, every key still paired with its value.
  for (int i = 1; i <= 100; ++i) SortKeys[i] = int16_t((i * 37) % 101 - 50), SortValues[i] = int16_t(i);
  SortKeys[0] = SortValues[0] = 1234;
  SortByKey(100);
  for (int i = 1; i <= 100; ++i) {
    if (i > 1) {
      EXPECT_LE(SortKeys[i - 1], SortKeys[i]) << i;
    }
    // The key is recomputed from its value, so a pair split by the sort is caught.
    EXPECT_EQ(SortKeys[i], (SortValues[i] * 37) % 101 - 50) << i;
  }
  EXPECT_EQ(SortKeys[0], 1234);  // entry 0 is never touched
}

}  // namespace
