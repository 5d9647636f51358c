// LensTable as the lens scene needs it: non-zero exactly on the disc, its
// middle row and column, its magnification from the middle to the rim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "intro/data/lens.h"

namespace {

constexpr int kSize = 43;

int sourceCol(int i, int j) { return LensTable[i][j] % kSize; }
int sourceRow(int i, int j) { return LensTable[i][j] / kSize; }
bool onDisc(int i, int j) { return (i - 20) * (i - 20) + (j - 20) * (j - 20) <= 457; }

TEST(LensTable, NonZeroExactlyOnTheDisc) {
  int inside = 0;
  for (int i = 0; i < kSize; ++i)
    for (int j = 0; j < kSize; ++j) {
      EXPECT_EQ(LensTable[i][j] != 0, onDisc(i, j)) << "(" << i << ", " << j << ")";
      inside += LensTable[i][j] != 0;
    }
  EXPECT_EQ(inside, 1423);
  for (int k = 0; k < kSize; ++k) {
    EXPECT_EQ(LensTable[42][k], 0) << "column offset 42 lies off the lens";
    EXPECT_EQ(LensTable[k][42], 0) << "row offset 42 lies off the lens";
  }
}

TEST(LensTable, MiddleAndLargestEntry) {
  EXPECT_EQ(sourceCol(20, 20), 22);
  EXPECT_EQ(sourceRow(20, 20), 21);
  uint16_t largest = 0;
  for (auto& column : LensTable)
    for (uint16_t e : column) largest = std::max(largest, e);
  EXPECT_EQ(largest, 1705);
}

TEST(LensTable, MiddleRowAndColumn) {
  const int row_cols[42] = {6,  8,  9,  11, 11, 13, 13, 14, 15, 15, 16, 16, 17, 17,
                            18, 19, 19, 20, 20, 21, 22, 22, 23, 23, 24, 25, 25, 26,
                            26, 27, 27, 28, 29, 29, 30, 30, 32, 32, 34, 35, 37, 40};
  const int column_rows[42] = {5,  8,  8,  10, 11, 12, 13, 13, 14, 15, 15, 16, 16, 17,
                               17, 18, 19, 19, 20, 20, 21, 22, 22, 23, 23, 24, 25, 25,
                               26, 26, 27, 27, 28, 29, 29, 30, 31, 32, 34, 34, 37, 39};
  for (int k = 0; k < 42; ++k) {
    EXPECT_EQ(sourceCol(k, 20), row_cols[k]) << "row 20, i = " << k;
    EXPECT_EQ(sourceRow(k, 20), 21) << "row 20, i = " << k;
    EXPECT_EQ(sourceCol(20, k), 22) << "column 20, j = " << k;
    EXPECT_EQ(sourceRow(20, k), column_rows[k]) << "column 20, j = " << k;
  }
}

// The ratio of a source point's distance from the middle's source (22, 21)
// to the distance of the point that shows it from the window's middle:
// about 0.6 inside (an enlargement of 1.7), rising to about 0.7 at 19 pixels
// and about 0.85 at the rim. And no point fetches from farther out than it
// lies (whole-pixel steps may tie within 3 pixels of the middle).
TEST(LensTable, MagnificationProfile) {
  struct Band {
    double from, to, low, high;
  };
  const Band bands[] = {{5, 13, 0.55, 0.65}, {18.5, 19.5, 0.65, 0.75}, {21, 21.4, 0.8, 0.9}};
  for (const Band& band : bands) {
    double sum = 0;
    int count = 0;
    for (int i = 0; i < kSize; ++i)
      for (int j = 0; j < kSize; ++j) {
        double r = std::hypot(i - 20, j - 20);
        if (LensTable[i][j] == 0 || r < band.from || r > band.to) continue;
        sum += std::hypot(sourceCol(i, j) - 22, sourceRow(i, j) - 21) / r;
        ++count;
      }
    ASSERT_GT(count, 0);
    EXPECT_GT(sum / count, band.low) << "radius " << band.from << "-" << band.to;
    EXPECT_LT(sum / count, band.high) << "radius " << band.from << "-" << band.to;
  }
  for (int i = 0; i < kSize; ++i)
    for (int j = 0; j < kSize; ++j) {
      if (LensTable[i][j] == 0) continue;
      int d2 = (i - 20) * (i - 20) + (j - 20) * (j - 20);
      int s2 = (sourceCol(i, j) - 22) * (sourceCol(i, j) - 22) + (sourceRow(i, j) - 21) * (sourceRow(i, j) - 21);
      EXPECT_TRUE(s2 < d2 || (s2 == d2 && d2 < 9)) << "(" << i << ", " << j << ") reaches outward";
    }
}

}  // namespace
