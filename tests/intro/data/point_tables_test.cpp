// MorphScene's two point tables as pointgen builds them from the stroke
// drawings: their sizes, ranges, order and listed rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "intro/data/figures.h"

namespace {

using P = std::tuple<int, int, int>;
// A tuple brings the equality and ordering that the vector comparisons and std::set below rely on.
P asTuple(const FigurePoint& p) { return {p.x, p.y, p.z}; }

std::vector<P> rows(const FigurePoint* table, int first, int count) {
  std::vector<P> out;
  for (int i = first; i < first + count; ++i) out.push_back(asTuple(table[i]));
  return out;
}

// The four limits are inclusive and must be reached exactly. `first` needs six rows and `last`
// three, the counts the test reads from each end.
struct TableCase {
  const char* name;
  const FigurePoint* table;
  int count;
  int xmin, xmax, ymin, ymax;
  std::vector<P> first, last;
};

TEST(PointTables, SizesRangesOrderAndListedRows) {
  const TableCase cases[] = {
      {"LetterPoints", LetterPoints, 262, -64, 95, -43, 46,
       {{95, 7, 0}, {95, 3, 0}, {95, 0, 0}, {95, -4, 0}, {94, 11, 0}, {94, -8, 0}},
       {{-64, -35, 0}, {-64, -39, 0}, {-64, -43, 0}}},
      {"InsectPoints", InsectPoints, 156, -28, 116, -61, 55,
       {{116, -3, 0}, {113, -3, 0}, {109, 26, 0}, {109, -3, 0}, {109, -32, 0}, {106, -31, 0}},
       {{-21, -32, 0}, {-25, -3, 0}, {-28, -3, 0}}},
  };
  EXPECT_EQ(LetterPointCount, 262);
  EXPECT_EQ(InsectPointCount, 156);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rows(c.table, 0, 6), c.first);
    // For the 262 letters this reads rows 259 to 261, so a shifted or shortened table shows up
    // here.
    EXPECT_EQ(rows(c.table, c.count - 3, 3), c.last);
    // These start values lie outside the expected ranges, so row 0 replaces all four.
    int xmin = 999, xmax = -999, ymin = 999, ymax = -999;
    std::set<P> seen;
    for (int i = 0; i < c.count; ++i) {
      const FigurePoint& p = c.table[i];
      EXPECT_EQ(p.z, 0) << "row " << i;
      EXPECT_TRUE(seen.insert(asTuple(p)).second) << "row " << i << " repeats a point";
      if (i > 0) {
        const FigurePoint& q = c.table[i - 1];
        // x falls from row to row, and where it stays equal y falls: (95, -4) may be followed by
        // (94, 11), but not by (95, 0).
        EXPECT_TRUE(q.x > p.x || (q.x == p.x && q.y > p.y)) << "rows " << i - 1 << " and " << i << " out of order";
      }
      xmin = std::min<int>(xmin, p.x), xmax = std::max<int>(xmax, p.x);
      ymin = std::min<int>(ymin, p.y), ymax = std::max<int>(ymax, p.y);
    }
    EXPECT_EQ(std::make_pair(xmin, xmax), std::make_pair(c.xmin, c.xmax));
    EXPECT_EQ(std::make_pair(ymin, ymax), std::make_pair(c.ymin, c.ymax));
  }
}

TEST(PointTables, InsectIsMirrorSymmetricAboutX44) {
  std::set<P> points;
  for (int i = 0; i < InsectPointCount; ++i) points.insert(asTuple(InsectPoints[i]));
  // Mirroring about 44 maps x to 2 * 44 - x: the tip (116, -3) needs its partner at (-28, -3).
  // Looking up in a set keeps the check independent of row order.
  for (auto [x, y, z] : points) EXPECT_TRUE(points.count({88 - x, y, z})) << x << "," << y;
}

}  // namespace
