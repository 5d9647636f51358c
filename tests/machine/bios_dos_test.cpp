// BIOS and DOS services as the programs use them.
#include <gtest/gtest.h>

#include "common/program_test.h"
#include "machine/bios.h"
#include "runtime/rtl.h"

using testing_pc::ProgramTest;

namespace {

// Time of day in 24-hour form; hs is hundredths of a second.
struct DosClock {
  int h, m, s, hs;
};

// Asks int 21h function 2Ch, which answers with the hour in CH, minute in CL, second in DH and
// hundredths in DL.
DosClock dosTime() {
  pc::Regs r;
  r.ax = 0x2C00;
  pc::intr(0x21, r);
  return {r.ch(), r.cl(), r.dh(), r.dl()};
}

// The BIOS keeps a 32-bit count, low word at 0040:006C and high word at 0040:006E.
uint32_t ticks() { return uint32_t(pc::peekw(0x40, 0x6C) | (pc::peekw(0x40, 0x6E) << 16)); }

}  // namespace

TEST_F(ProgramTest, TimeOfDayComesFromTheTickCount) {
  // 12:34:56 plus the ten-second pause is 12:35:06, so the seconds must carry into the minute.
  config.start_seconds = 12 * 3600 + 34 * 60 + 56;
  DosClock t0{}, t1{};
  uint32_t k0 = 0, k1 = 0;
  run([&] {
    t0 = dosTime();
    k0 = ticks();
    machine::g_machine->pauseNs(10'000'000'000);
    t1 = dosTime();
    k1 = ticks();
  });
  EXPECT_EQ(t0.h, 12);
  EXPECT_EQ(t0.m, 34);
  EXPECT_EQ(t0.s, 56);
  EXPECT_NEAR(int(k1 - k0), 182, 1);  // 18.2065 ticks a second
  EXPECT_EQ(t1.m, 35);
  EXPECT_EQ(t1.s, 6);
}

TEST_F(ProgramTest, TickCountRollsOverAtMidnight) {
  // One second before midnight: the two-second pause ends one second into the new day, about 18
  // ticks after the count restarts.
  config.start_seconds = 23 * 3600 + 59 * 60 + 59;
  uint32_t after = 0;
  uint8_t flag = 0;
  DosClock t{};
  run([&] {
    machine::g_machine->pauseNs(2'000'000'000);
    after = ticks();
    // Must be peeked before dosTime(), which would leave it zero.
    flag = pc::peek(0x40, 0x70);
    t = dosTime();  // DOS reads and clears the midnight flag
  });
  EXPECT_LT(after, 40u);
  EXPECT_NE(flag, 0);
  EXPECT_EQ(t.h, 0);
  EXPECT_EQ(t.m, 0);
  EXPECT_EQ(t.s, 1);
}

TEST_F(ProgramTest, DosPrintGoesThroughTheTeletype) {
  run([] {
    // The literal is split after \x08 because D is a hex digit and would otherwise join the
    // escape. The '$' ends the string for function 09h, so "ignored" must not appear.
    const char* text = "AB\r\nC\x08" "D$ignored";
    for (uint16_t i = 0; text[i]; ++i) pc::poke(0x2000, i, uint8_t(text[i]));
    pc::Regs r;
    r.ax = 0x0900;
    r.ds = 0x2000;
    r.dx = 0;
    pc::intr(0x21, r);
  });
  EXPECT_EQ(byteAt(0xB800, 0), 'A');
  EXPECT_EQ(byteAt(0xB800, 2), 'B');
  // A text row is 80 cells of character and attribute, 160 bytes, so this is row 1, column 0.
  EXPECT_EQ(byteAt(0xB800, 160), 'D');  // the backspace moved back over C
  EXPECT_EQ(byteAt(0xB800, 162), ' ');
}

TEST_F(ProgramTest, CtrlCDuringDosOutputEndsTheProgram) {
  bool after = false;
  uint8_t code = run([&] {
    machine::g_machine->keyboard.press(0x1D, false);  // Ctrl
    machine::g_machine->keyboard.press(0x2E, false);  // C
    // Machine time has to pass here for the key presses to reach the BIOS before the output
    // starts.
    machine::g_machine->pauseNs(20'000'000);
    pc::poke(0x2000, 0, 'x');
    pc::poke(0x2000, 1, '$');
    pc::Regs r;
    r.ax = 0x0900;
    r.ds = 0x2000;
    r.dx = 0;
    pc::intr(0x21, r);
    // Reached only if the interrupt returns; Ctrl-C must end the program inside it.
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(byteAt(0xB800, 0), '^');
  EXPECT_EQ(byteAt(0xB800, 2), 'C');
}

TEST_F(ProgramTest, ExitProceduresRunOnEveryWayOut) {
  // Static, so the captureless exit procedure can count in it; it is reset below because it
  // outlives a single run of the test.
  static int runs;
  runs = 0;
  uint8_t code = run([] {
    rtl::AddExitProc([] { ++runs; });
    rtl::Halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(runs, 1);
}

TEST_F(ProgramTest, TeletypeInMode13DrawsRomGlyphsInColour7) {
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
    // Each glyph is eight bytes, one a row, with the leftmost pixel in the top bit.
    uint8_t bits = byteAt(machine::kFontRomSeg, uint16_t(machine::kFontRomOfs + 8 * 'I' + row));
    for (int col = 0; col < 8; ++col)
      EXPECT_EQ(video(uint16_t(row * 320 + col)), (bits & (0x80 >> col)) ? 7 : 0) << row << "," << col;
  }
}

// Colour bit 7 XORs the glyph's pixels with the colour's low bits and
// leaves the others: twice over, the picture is back.
TEST_F(ProgramTest, TeletypeInMode13WithColourBit7XorsTheGlyphIn) {
  // Values run from 0x30 to 0x77, never 0, so a glyph drawn over the background instead of XORed
  // in would show.
  auto pattern = [](int row, int col) { return uint8_t(0x30 + row * 8 + col); };
  std::vector<std::vector<uint8_t>> seen;
  run([&] {
    pc::Regs r;
    r.ax = 0x0013;
    pc::intr(0x10, r);
    // Poked after the mode set, which clears video memory. Sixteen columns cover the glyph's cell
    // and its right-hand neighbour, which must stay untouched.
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
      // Without this the second 'A' would land in the next cell and cancel nothing.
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
      // For a lit pixel at row 0, 0x30 becomes 0x3F on the first pass and 0x30 again on the
      // second.
      EXPECT_EQ(seen[0][size_t(row * 16 + col)], pattern(row, col) ^ (on ? 0x0F : 0)) << row << "," << col;
      EXPECT_EQ(seen[1][size_t(row * 16 + col)], pattern(row, col)) << row << "," << col;
    }
  }
}

TEST_F(ProgramTest, ConsoleWritesScrollAtTheBottom) {
  run([] {
    for (int i = 0; i < 26; ++i) rtl::WriteLn("line " + std::to_string(i));
  });
  // 26 lines and the cursor on a fresh 27th: the first two scrolled away.
  EXPECT_EQ(byteAt(0xB800, 5 * 2), '2');
  EXPECT_EQ(byteAt(0xB800, 23 * 160 + 5 * 2), '2');
  EXPECT_EQ(byteAt(0xB800, 23 * 160 + 6 * 2), '5');
}
