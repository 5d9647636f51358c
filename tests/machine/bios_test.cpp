// The BIOS as the programs use it: the mode set (int 10h), the teletype in
// mode 13h, the tick count at 0040:006C and its midnight flag.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/program_test.h"
#include "time_of_day.h"
#include "machine/bios.h"

namespace {

class Bios : public testing_pc::ProgramTest {};

using testing_pc::DosClock;
using testing_pc::dosTime;
using testing_pc::ticks;

}  // namespace

TEST_F(Bios, TickCountRollsOverAtMidnight) {
  config.start_seconds = 23 * 3600 + 59 * 60 + 59;
  uint32_t after = 0;
  uint8_t flag = 0;
  DosClock t{};
  run([&] {
    machine::g_machine->pauseNs(2'000'000'000);
    after = ticks();
    flag = pc::peek(0x40, 0x70);
    t = dosTime();  // DOS reads and clears the midnight flag
  });
  EXPECT_LT(after, 40u);
  EXPECT_NE(flag, 0);
  EXPECT_EQ(t.h, 0);
  EXPECT_EQ(t.m, 0);
  EXPECT_EQ(t.s, 1);
}

TEST_F(Bios, TeletypeInMode13DrawsRomGlyphsInColour7) {
  run([] {
    pc::Regs r;
    r.ax = 0x0013;
    pc::intr(0x10, r);
    r.ax = 0x0E00 | 'I';
    r.bx = 0x0007;
    pc::intr(0x10, r);
  });
  // The glyph of 'I' from the ROM font, row by row.
  for (int row = 0; row < 8; ++row) {
    uint8_t bits = byteAt(machine::kFontRomSeg, uint16_t(machine::kFontRomOfs + 8 * 'I' + row));
    for (int col = 0; col < 8; ++col)
      EXPECT_EQ(video(uint16_t(row * 320 + col)), (bits & (0x80 >> col)) ? 7 : 0) << row << "," << col;
  }
}

// Colour bit 7 XORs the glyph's pixels with the colour's low bits and
// leaves the others: twice over, the picture is back.
TEST_F(Bios, TeletypeInMode13WithColourBit7XorsTheGlyphIn) {
  auto pattern = [](int row, int col) { return uint8_t(0x30 + row * 8 + col); };
  std::vector<std::vector<uint8_t>> seen;
  run([&] {
    pc::Regs r;
    r.ax = 0x0013;
    pc::intr(0x10, r);
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 16; ++col) pc::poke(0xA000, uint16_t(row * 320 + col), pattern(row, col));
    for (int pass = 0; pass < 2; ++pass) {
      r.ax = 0x0E00 | 'A';
      r.bx = 0x008F;
      pc::intr(0x10, r);
      std::vector<uint8_t> cells;
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 16; ++col) cells.push_back(pc::peek(0xA000, uint16_t(row * 320 + col)));
      seen.push_back(cells);
      r.ax = 0x0200;  // the cursor back to the first cell
      r.bx = 0;
      r.dx = 0;
      pc::intr(0x10, r);
    }
  });
  ASSERT_EQ(seen.size(), 2u);
  for (int row = 0; row < 8; ++row) {
    uint8_t bits = byteAt(machine::kFontRomSeg, uint16_t(machine::kFontRomOfs + 8 * 'A' + row));
    for (int col = 0; col < 16; ++col) {
      bool on = col < 8 && (bits & (0x80 >> col));
      EXPECT_EQ(seen[0][size_t(row * 16 + col)], pattern(row, col) ^ (on ? 0x0F : 0)) << row << "," << col;
      EXPECT_EQ(seen[1][size_t(row * 16 + col)], pattern(row, col)) << row << "," << col;
    }
  }
}

TEST_F(Bios, Mode13LoadsTheDefaultPaletteAndClearsVideoMemory) {
  run([] {
    pc::poke(0xA000, 100, 7);
    pc::Regs r;
    r.ax = 0x0013;
    pc::intr(0x10, r);
  });
  EXPECT_EQ(video(100), 0);
  const auto& dac = pc().vga.dac();
  auto rgb = [&](int i) { return std::array<int, 3>{dac[i * 3], dac[i * 3 + 1], dac[i * 3 + 2]}; };
  EXPECT_EQ(rgb(0), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(rgb(1), (std::array<int, 3>{0, 0, 42}));
  EXPECT_EQ(rgb(6), (std::array<int, 3>{42, 21, 0}));  // brown
  EXPECT_EQ(rgb(15), (std::array<int, 3>{63, 63, 63}));
  EXPECT_EQ(rgb(16), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(rgb(31), (std::array<int, 3>{63, 63, 63}));
  EXPECT_EQ(rgb(32), (std::array<int, 3>{0, 0, 63}));  // the wheel starts at blue
  for (int i = 248; i < 256; ++i) EXPECT_EQ(rgb(i), (std::array<int, 3>{0, 0, 0})) << i;
  for (int i = 17; i < 31; ++i) EXPECT_GT(dac[i * 3], dac[(i - 1) * 3]) << "grey ramp rises at " << i;
}
