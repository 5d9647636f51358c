// The intro's screen primitives on a fresh machine: PutPixel, SetColor,
// GetKey and FlushKeys.
#include <gtest/gtest.h>

#include "common/program_test.h"
#include "intro/support/screen.h"

namespace {

// Tests the drawing and keyboard primitives through their effects on the simulated hardware: video
// memory, DAC entries and the BIOS key buffer. Tests that loop over cases build a new machine for
// each, so no pixel or key carries over.
class IntroScreen : public testing_pc::ProgramTest {};

}  // namespace

TEST_F(IntroScreen, PutPixelNeverWritesTheBorder) {
  struct Case {
    uint16_t x, y;
    // Offsets are y * 320 + x, so (318, 198) gives 63678. Coordinates are unsigned: -1 arrives as
    // 65535 and must be rejected, not wrapped onto a neighbouring row.
    int offset;  // -1: nothing written
  } cases[] = {{0, 10, -1},   {319, 10, -1},  {10, 0, -1},         {10, 199, -1},  {1, 1, 321},
               {318, 198, 63678}, {uint16_t(-1), 5, -1}, {5, uint16_t(-3), -1}, {320, 5, -1}};
  for (const Case& c : cases) {
    testing_pc::RecordingHost host;
    machine::Machine m(config, &host);
    runtime::runProgram(m, [&] {
      SetMode(0x13);
      PutPixel(c.x, c.y, 9);
    });
    // The last match is kept in written; count exposes a second pixel.
    int written = -1, count = 0;
    for (int i = 0; i < 64000; ++i)
      if (m.memory.raw(0xA0000 + i) == 9) written = i, ++count;
    EXPECT_EQ(written, c.offset) << c.x << "," << c.y;
    EXPECT_LE(count, 1);
  }
}

TEST_F(IntroScreen, SetColorWritesOneDacEntry) {
  run([] { SetColor(200, 10, 20, 30); });
  // Each DAC entry is three bytes, so entry 200 starts at 600.
  EXPECT_EQ(pc().vga.dac()[600], 10);
  EXPECT_EQ(pc().vga.dac()[601], 20);
  EXPECT_EQ(pc().vga.dac()[602], 30);
}

TEST_F(IntroScreen, GetKeyGivesCharactersOrScanCodes) {
  struct Case {
    uint8_t scan;
    bool extended;
    // Keys without a character, such as 0x48, return their scan code.
    uint8_t expected;
  } cases[] = {{0x1E, false, 'a'}, {0x48, true, 0x48}, {0x48, false, 0x48}, {0x3B, false, 0x3B},
               {0x1C, false, 0x0D}};
  for (const Case& c : cases) {
    testing_pc::RecordingHost host;
    machine::Machine m(config, &host);
    uint8_t got = 0;
    runtime::runProgram(m, [&] {
      machine::g_machine->keyboard.press(c.scan, c.extended);
      machine::g_machine->keyboard.release(c.scan, c.extended);
      got = GetKey();  // waits for the key to arrive
    });
    EXPECT_EQ(got, c.expected) << std::hex << int(c.scan);
  }
}

TEST_F(IntroScreen, FlushKeysEmptiesTheBuffer) {
  // Each flag starts opposite to its expected value, so a run that ends early fails.
  bool waiting_before = false, waiting_after = true, empty_still_empty = false;
  run([&] {
    auto keyWaiting = [] {
      pc::Regs r;
      // Function 01h only peeks: the key stays buffered, and the zero flag means none is waiting.
      r.ax = 0x0100;
      pc::intr(0x16, r);
      return !r.zero();
    };
    // Flushing an empty buffer must return instead of waiting for a key.
    FlushKeys();
    empty_still_empty = !keyWaiting();
    for (uint8_t scan : {0x1E, 0x30, 0x2E}) {
      machine::g_machine->keyboard.press(scan, false);
      machine::g_machine->keyboard.release(scan, false);
    }
    // Key presses need virtual time to reach the buffer.
    machine::g_machine->pauseNs(20'000'000);
    waiting_before = keyWaiting();
    FlushKeys();
    waiting_after = keyWaiting();
  });
  EXPECT_TRUE(empty_still_empty);
  EXPECT_TRUE(waiting_before);
  EXPECT_FALSE(waiting_after);
}
