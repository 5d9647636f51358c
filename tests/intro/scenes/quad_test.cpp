// The quad filler: spans, corners, clipping and the wrapping edge product.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/program_test.h"
#include "intro/scenes/quad.h"
#include "runtime/rtl.h"

namespace {

using testing_pc::ProgramTest;

class Quads : public ProgramTest {
 protected:
  // Runs body on a cleared mode 13h screen with DrawTarget at video memory.
  void draw(const std::function<void()>& body) {
    run([&] {
      pc::Regs r;
      r.ax = 0x13;
      pc::intr(0x10, r);
      InitQuads();
      body();
    });
  }
  uint8_t at(int x, int y) { return video(uint16_t(y * 320 + x)); }
  // The columns of row y that hold colour, as "first-last" (or "" when none);
  // fails if they are not one unbroken run.
  std::string row(int y, uint8_t colour) {
    int first = -1, last = -1;
    for (int x = 0; x < 320; ++x)
      if (at(x, y) == colour) {
        if (first < 0) first = x;
        else EXPECT_EQ(last, x - 1) << "gap in row " << y;
        last = x;
      }
    return first < 0 ? "" : std::to_string(first) + "-" + std::to_string(last);
  }
  int count(uint8_t colour) {
    int n = 0;
    for (int i = 0; i < 64000; ++i) n += video(uint16_t(i)) == colour;
    return n;
  }
};

TEST_F(Quads, InitPointsAtVideoMemory) {
  DrawTarget = {0x1234, 0x10};
  run([] { InitQuads(); });
  EXPECT_EQ(DrawTarget, (machine::FarPtr{0xA000, 0}));
}

TEST_F(Quads, FillSpanTakesOnePixelMoreOnTheLeft) {
  draw([] {
    FillSpan(10, 20, 5, 7);
    FillSpan(20, 10, 6, 7);
    FillSpan(1, 4, 7, 7);     // reaches column 0
    FillSpan(30, 30, 8, 7);   // two pixels: 29 and 30
    FillSpan(0, 40, 9, 7);    // a zero position draws nothing
    FillSpan(40, 0, 10, 7);
  });
  EXPECT_EQ(row(5, 7), "9-20");
  EXPECT_EQ(row(6, 7), "9-20");
  EXPECT_EQ(row(7, 7), "0-4");
  EXPECT_EQ(row(8, 7), "29-30");
  EXPECT_EQ(row(9, 7), "");
  EXPECT_EQ(row(10, 7), "");
  EXPECT_EQ(count(7), 12 + 12 + 5 + 2);
}

TEST_F(Quads, EitherWindingFillsTheSquare) {
  draw([] {
    DrawQuad(10, 10, 20, 10, 20, 20, 10, 20, 0, 0, 3);
    DrawQuad(10, 10, 10, 20, 20, 20, 20, 10, 100, 0, 4);  // the other way round, moved right
  });
  for (int y = 10; y <= 20; ++y) {
    EXPECT_EQ(row(y, 3), "9-20") << y;
    EXPECT_EQ(row(y, 4), "109-120") << y;
  }
  EXPECT_EQ(count(3), 11 * 12);
  EXPECT_EQ(count(4), 11 * 12);
}

TEST_F(Quads, ClippingAndDegenerateQuads) {
  draw([] {
    DrawQuad(-50, -50, 50, -50, 50, 50, -50, 50, 0, 0, 1);         // over the top-left corner
    DrawQuad(400, 100, 450, 100, 450, 110, 400, 110, 0, 0, 2);     // right of column 319
    DrawQuad(-40, 120, -10, 120, -10, 130, -40, 130, 0, 0, 3);     // left of column 1
    DrawQuad(10, 150, 60, 150, 90, 150, 30, 150, 0, 0, 4);         // all corners on one row
    DrawQuad(10, 200, 60, 200, 60, 260, 10, 260, 0, 0, 5);         // below row 199
    DrawQuad(10, -60, 60, -60, 60, 0, 10, 0, 0, 0, 6);             // above row 1
    DrawQuad(0, 0, 10, 0, 10, 10, 0, 10, 200, 185, 8);             // dx, dy move it to the bottom
  });
  EXPECT_EQ(row(0, 1), "");  // row 0 is never filled
  for (int y = 1; y <= 50; ++y) EXPECT_EQ(row(y, 1), "0-50") << y;
  EXPECT_EQ(row(51, 1), "");
  for (int y = 100; y <= 110; ++y) EXPECT_EQ(row(y, 2), "318-319") << y;
  for (int y = 120; y <= 130; ++y) EXPECT_EQ(row(y, 3), "0-1") << y;
  EXPECT_EQ(count(2), 11 * 2);
  EXPECT_EQ(count(3), 11 * 2);
  EXPECT_EQ(count(4) + count(5) + count(6), 0);
  for (int y = 185; y <= 195; ++y) EXPECT_EQ(row(y, 8), "199-210") << y;
  EXPECT_EQ(count(8), 11 * 12);
}

// The edge from (10, 10) to (310, 160) forms (y - 10) * 300 in 16 bits: from
// row 120 on the product wraps negative and the position clamps to 1.
TEST_F(Quads, EdgeProductWrapsAt16Bits) {
  draw([] { DrawQuad(10, 10, 310, 160, 10, 160, 10, 10, 0, 0, 9); });
  EXPECT_EQ(row(50, 9), "9-90");      // 10 + 40 * 300 / 150
  EXPECT_EQ(row(119, 9), "9-228");    // 32700 still fits
  EXPECT_EQ(row(120, 9), "0-10");     // 33000 wraps to -32536: 10 - 216 clamps to 1
  EXPECT_EQ(row(160, 9), "0-10");     // the flat edge's 310 gave way to the later edge's 10
  EXPECT_EQ(row(161, 9), "");
}

TEST_F(Quads, ClearBlockClearsExactlyCount) {
  machine::FarPtr block;
  run([&] {
    block = rtl::GetMem(16);
    rtl::FillChar(block, 16, 0xEE);
    ClearBlock(block, 5);
    ClearBlock(machine::FarPtr{block.seg, uint16_t(block.ofs + 8)}, 4);
  });
  const uint8_t want[16] = {0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(byteAt(block.seg, uint16_t(block.ofs + i)), want[i]) << i;
}

}  // namespace
