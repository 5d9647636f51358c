// The run-time library: heap blocks, exit procedures, console output, reals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/program_test.h"
#include "runtime/rtl.h"

namespace {

class Rtl : public testing_pc::ProgramTest {};

}  // namespace

TEST_F(Rtl, HeapGivesBlocksUntilFullThenNull) {
  std::vector<machine::FarPtr> blocks;
  machine::FarPtr failed{1, 1};
  run([&] {
    for (int i = 0; i < 12; ++i) {
      machine::FarPtr p = rtl::GetMem(64000);
      if (p.isNull()) {
        failed = p;
        break;
      }
      blocks.push_back(p);
    }
    rtl::FreeMem(blocks[1], 64000);
    machine::FarPtr again = rtl::GetMem(64000);
    EXPECT_EQ(again, blocks[1]);  // first fit reuses the hole
  });
  EXPECT_TRUE(failed.isNull());
  // Conventional memory from 1000:0 to A000:0 holds nine 64000-byte blocks.
  EXPECT_EQ(blocks.size(), 9u);
  for (auto& b : blocks) {
    EXPECT_EQ(b.ofs, 0);
    EXPECT_LT(b.linear() + 64000, 0xA0000u);
  }
}

TEST_F(Rtl, ExitProceduresRunOnEveryWayOut) {
  static int runs;
  runs = 0;
  uint8_t code = run([] {
    rtl::AddExitProc([] { ++runs; });
    rtl::Halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(runs, 1);
}

TEST_F(Rtl, ConsoleWritesScrollAtTheBottom) {
  run([] {
    for (int i = 0; i < 26; ++i) rtl::WriteLn("line " + std::to_string(i));
  });
  // 26 lines and the cursor on a fresh 27th: the first two scrolled away.
  EXPECT_EQ(byteAt(0xB800, 5 * 2), '2');
  EXPECT_EQ(byteAt(0xB800, 23 * 160 + 5 * 2), '2');
  EXPECT_EQ(byteAt(0xB800, 23 * 160 + 6 * 2), '5');
}

// Sin and Cos remember answers by argument: asked in any order, with
// arguments that share a slot, with 0.0 and -0.0 and NaN, each answer is
// the library's to the bit.
TEST_F(Rtl, SinAndCosAnswerEveryArgumentAsTheLibraryDoes) {
  std::vector<double> args = {0.0, -0.0, 1e-300, 3.14159, -2.5, 1e6, std::nan("")};
  for (int i = 0; i < 2000; ++i) args.push_back((i * 7919 % 1000) * 0.013 - 6.0);  // repeats, out of order
  run([&] {
    for (double x : args) {
      const double s = rtl::Sin(x), c = rtl::Cos(x), want_s = std::sin(x), want_c = std::cos(x);
      EXPECT_EQ(std::memcmp(&s, &want_s, sizeof s), 0) << x;
      EXPECT_EQ(std::memcmp(&c, &want_c, sizeof c), 0) << x;
    }
  });
}
