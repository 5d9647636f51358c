// pointgen: stroke drawings to ordered point tables, and its refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class Pointgen : public ::testing::Test {
 protected:
  // Runs pointgen on `source`; returns its exit status and leaves its output
  // (if any) in out_, its error line in err_.
  int run(const std::string& source) {
    fs::path src = scratch_ / "figure.txt", out = scratch_ / "figure.cpp", err = scratch_ / "err.txt";
    std::ofstream(src) << source;
    fs::remove(out);
    std::string cmd = std::string(POINTGEN) + " " + src.string() + " " + out.string() + " 2>" + err.string();
    int status = std::system(cmd.c_str());
    out_ = fs::exists(out) ? read(out) : "";
    err_ = read(err);
    return WEXITSTATUS(status);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  testing_pc::ScratchDir scratch_;
  std::string out_, err_;
};

TEST_F(Pointgen, RoundsMergesMirrorsAndOrders) {
  // A line of three dots (one of them on the axis), an arc whose dots round
  // onto the line's, and a dot at a half that rounds away from zero.
  ASSERT_EQ(run("table T\nmirror 10\nline 10 0 14 0 3\narc 10 0 4 4 0 0 1\ndot 12.5 -2.5\n"
                "expect count 7\nexpect first 14 0  13 -3  12 0\nexpect last 6 0\n"),
            0)
      << err_;
  EXPECT_NE(out_.find("const FigurePoint T[7] = {"), std::string::npos);
  EXPECT_NE(out_.find("{14, 0, 0}, {13, -3, 0}, {12, 0, 0}, {10, 0, 0}, {8, 0, 0}, {7, -3, 0},\n    {6, 0, 0},"),
            std::string::npos)
      << out_;
}

TEST_F(Pointgen, RefusesTablesThatMissTheirExpectationsAndBadLines) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"table T\nline 0 0 8 0 3\nexpect count 4\n", "3 points, expected 4"},
      {"table T\nline 0 0 8 0 3\nexpect first 8 0  0 0\n", "row 2 is (4, 0), expected (0, 0)"},
      {"table T\nline 0 0 8 0 3\nexpect yrange -1 0\n", "y from 0 to 0, expected -1 to 0"},
      {"table T\nline 0 0 8\n", "figure.txt:2: cannot read 'line'"},
      {"table T\ncircle 0 0 8\n", "figure.txt:2: unknown keyword 'circle'"},
      {"line 0 0 8 0 3\n", "no 'table' line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(run(c.source), 1);
    EXPECT_TRUE(out_.empty()) << "no table is written";
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
    EXPECT_EQ(err_.rfind("pointgen: ", 0), 0u) << err_;
  }
}

}  // namespace
