// LensTable as the lens scene needs it, and lensgen's refusal of profiles
// that would give a broken lens.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// lensgen on a profile: its exit code, what it said, and whether it wrote
// the table.
struct GenResult {
  int code;
  std::string said;
  bool wrote;
};

// Each test has files of its own: CTest runs the tests side by side.
std::string scratchFile(const std::string& name) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(SCRATCH_DIR) + "/" + test->name() + "-" + name;
}

GenResult lensgen(const std::string& profile_text) {
  const std::string profile = scratchFile("profile.txt");
  const std::string out = scratchFile("table.cpp");
  const std::string said = scratchFile("said.txt");
  std::ofstream(profile) << profile_text;
  std::remove(out.c_str());
  int status = std::system((std::string(LENSGEN_PATH) + " " + profile + " " + out + " 2>" + said).c_str());
  std::stringstream text;
  text << std::ifstream(said).rdbuf();
  return {WEXITSTATUS(status), text.str(), bool(std::ifstream(out))};
}

std::string readProfile() {
  std::stringstream text;
  text << std::ifstream(LENS_PROFILE).rdbuf();
  return text.str();
}

TEST(Lensgen, SameProfileSameTable) {
  GenResult first = lensgen(readProfile());
  ASSERT_EQ(first.code, 0) << first.said;
  std::stringstream a;
  a << std::ifstream(scratchFile("table.cpp")).rdbuf();
  EXPECT_NE(a.str().find("Generated by tools/lensgen"), std::string::npos);
  EXPECT_NE(a.str().find("1423 points"), std::string::npos);
  ASSERT_EQ(lensgen(readProfile()).code, 0);
  std::stringstream b;
  b << std::ifstream(scratchFile("table.cpp")).rdbuf();
  EXPECT_EQ(a.str(), b.str());
}

// Each broken profile gets one line naming the fault, and no table.
TEST(Lensgen, RefusesBrokenProfiles) {
  const std::string good = readProfile();
  struct Case {
    std::string name, profile, needle;
  };
  const Case cases[] = {
      {"unknown key", good + "zoom 2\n", "cannot read"},
      {"trailing value", good + "size 43 44\n", "cannot read"},
      {"knots not rising", good + "knot 5 0.6\n", "cannot read"},
      {"no knots", "size 43\nmid 20\nradius2 457\nsource_col 22\nsource_row 21\n", "at least one knot"},
      {"ratio above 1", good + "knot 22 1.5\n", "ratios"},
      // Ground too far off centre, the lens reaches past the window's edge.
      {"fetches outside", "size 43\nmid 20\nradius2 457\nsource_col 38.5\nsource_row 21.5\nknot 0 0.8\n",
       "outside the window"},
      // Drawn from a middle at the window's corner, a point shows (0, 0).
      {"shows the corner", "size 43\nmid 20\nradius2 2\nsource_col 0.2\nsource_row 0.2\nknot 0 0.1\n",
       "read as outside"},
  };
  for (const Case& c : cases) {
    GenResult result = lensgen(c.profile);
    EXPECT_NE(result.code, 0) << c.name;
    EXPECT_NE(result.said.find(c.needle), std::string::npos) << c.name << ": " << result.said;
    EXPECT_EQ(std::count(result.said.begin(), result.said.end(), '\n'), 1) << c.name << ": " << result.said;
    EXPECT_FALSE(result.wrote) << c.name;
  }
}

}  // namespace
