// ROM-font text: glyphs from F000:FA6E, shaded rows through PutPixel, and the
// buffered form that writes block and screen at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/program_test.h"
#include "intro/scenes/romtext.h"
#include "runtime/rtl.h"

namespace {

using testing_pc::ProgramTest;

class RomText : public ProgramTest {
 protected:
  // Runs body in mode 13h with every pixel of the screen set to `background`.
  void draw(uint8_t background, const std::function<void()>& body) {
    run([&] {
      pc::Regs r;
      r.ax = 0x13;
      pc::intr(0x10, r);
      rtl::FillChar(machine::FarPtr{0xA000, 0}, 64000, background);
      body();
    });
  }
  uint8_t at(int x, int y) { return video(uint16_t(y * 320 + x)); }
  // Glyph row r of character c as the ROM holds it.
  uint8_t glyph(uint8_t c, int r) { return byteAt(0xF000, uint16_t(0xFA6E + 8 * c + r)); }
  // Compares the screen with `text` at (x, y): set glyph bits inside the
  // drawable area must hold colourOf(glyph row), every other pixel `other`.
  void expectText(const std::string& text, int x, int y, const std::function<uint8_t(int)>& colourOf,
                  uint8_t other, bool clipped = true) {
    int wrong = 0;
    for (int py = 0; py < 200; ++py)
      for (int px = 0; px < 320; ++px) {
        uint8_t want = other;
        int k = (px - x) >> 3, r = py - y;
        bool drawable = !clipped || (px >= 1 && px <= 318 && py >= 1 && py <= 198);
        if (px >= x && k < int(text.size()) && r >= 0 && r < 8 && drawable &&
            (glyph(uint8_t(text[k]), r) & (0x80 >> ((px - x) & 7))))
          want = colourOf(r);
        if (at(px, py) != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << int(at(px, py)) << ", want "
                        << int(want);
      }
    EXPECT_EQ(wrong, 0);
  }
};

TEST_F(RomText, GlyphsAreTheStandardFont) {
  run([] {});
  const uint8_t a[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(glyph('A', r), a[r]) << r;
  for (int r = 0; r < 8; ++r) EXPECT_EQ(glyph(' ', r), 0) << r;
}

TEST_F(RomText, ShadedRowsTakeTheirScreenRowPlusTheirGlyphRow) {
  for (int y : {12, 168}) {
    SCOPED_TRACE(y);
    draw(0, [&] { DrawShadedText(40, uint16_t(y), "Graphics:", 1); });
    expectText("Graphics:", 40, y, [&](int r) { return uint8_t(y + 2 * r); }, 0);
  }
}

TEST_F(RomText, EraseClearsExactlyWhatDrawingSet) {
  const std::string text = "\"Music\":";
  draw(0x55, [&] {
    DrawShadedText(100, 60, text, 1);
    DrawShadedText(100, 60, text, 0);
  });
  expectText(text, 100, 60, [](int) { return uint8_t(0); }, 0x55);
}

TEST_F(RomText, ClippedByPutPixelAndNothingForBlanks) {
  draw(0, [] {
    DrawShadedText(0, 0, "_|_", 1);  // row 0 and column 0 are clipped away
    DrawShadedText(310, 195, "__", 1);
    DrawShadedText(50, 50, "   ", 1);
    DrawShadedText(50, 60, "", 1);
  });
  // '_' has its only set row at glyph row 7; '|' is a bar in the middle.
  for (int x = 0; x < 24; ++x) EXPECT_EQ(at(x, 7), x == 0 || (x >= 8 && x < 16) ? 0 : 14) << x;
  EXPECT_EQ(at(0, 0) | at(11, 0), 0);
  EXPECT_EQ(at(11, 1), 2);
  for (int x = 300; x < 320; ++x)
    for (int y = 190; y < 200; ++y) EXPECT_EQ(at(x, y), 0) << x << "," << y;  // row 202 is off screen
  int lit = 0;
  for (int i = 0; i < 64000; ++i) lit += video(uint16_t(i)) != 0;
  int bar = 0;
  for (int r = 1; r < 8; ++r) bar += __builtin_popcount(glyph('|', r));
  EXPECT_EQ(lit, 7 + bar + 8);
}

TEST_F(RomText, BufferedTextGoesIntoBlockAndScreenUnclipped) {
  machine::FarPtr block;
  const std::string text = "Uuuuhhh...that";
  draw(0x21, [&] {
    block = rtl::GetMem(64000);
    rtl::FillChar(block, 64000, 0x21);
    DrawBufferedTextInto(block, 30, 10, 15, text);
  });
  expectText(text, 30, 10, [](int) { return uint8_t(15); }, 0x21, false);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(byteAt(block.seg, uint16_t(block.ofs + i)), video(uint16_t(i))) << i;
}

TEST_F(RomText, BufferedTextNeverWritesPastTheBlock) {
  machine::FarPtr block, after;
  draw(0, [&] {
    block = rtl::GetMem(64000);
    after = rtl::GetMem(16);
    rtl::FillChar(block, 64000, 0);
    rtl::FillChar(after, 16, 0x66);
    DrawBufferedTextInto(block, 0, 196, 9, "AA");  // glyph rows 4-7 would lie past row 199
    DrawBufferedTextInto(block, 0, 184, 9, "_");   // row 191, columns 0-7: no clipping here
  });
  ASSERT_EQ(after.linear(), block.linear() + 64000);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(byteAt(after.seg, uint16_t(after.ofs + i)), 0x66) << i;
  // 'A' row 3 (0xCC) is the last one on the screen; PutPixel would have
  // clipped row 199 and column 0.
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(byteAt(block.seg, uint16_t(block.ofs + 199 * 320 + x)), (0xCC << (x & 7)) & 0x80 ? 9 : 0) << x;
    EXPECT_EQ(byteAt(block.seg, uint16_t(block.ofs + 191 * 320 + x)), x < 8 ? 9 : 0) << x;
    EXPECT_EQ(video(uint16_t(191 * 320 + x)), x < 8 ? 9 : 0) << x;
  }
}

}  // namespace
