// DOS's services as the programs use them: the time of day (int 21h 2Ch)
// from the BIOS tick count, string output (09h) through the teletype, and
// Ctrl-C during output.
#include <gtest/gtest.h>

#include "common/program_test.h"
#include "time_of_day.h"

namespace {

class Dos : public testing_pc::ProgramTest {};

using testing_pc::DosClock;
using testing_pc::dosTime;
using testing_pc::ticks;

}  // namespace

TEST_F(Dos, TimeOfDayComesFromTheTickCount) {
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

TEST_F(Dos, PrintGoesThroughTheTeletype) {
  run([] {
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
  EXPECT_EQ(byteAt(0xB800, 160), 'D');  // the backspace moved back over C
  EXPECT_EQ(byteAt(0xB800, 162), ' ');
}

TEST_F(Dos, CtrlCDuringOutputEndsTheProgram) {
  bool after = false;
  uint8_t code = run([&] {
    machine::g_machine->keyboard.press(0x1D, false);  // Ctrl
    machine::g_machine->keyboard.press(0x2E, false);  // C
    machine::g_machine->pauseNs(20'000'000);
    pc::poke(0x2000, 0, 'x');
    pc::poke(0x2000, 1, '$');
    pc::Regs r;
    r.ax = 0x0900;
    r.ds = 0x2000;
    r.dx = 0;
    pc::intr(0x21, r);
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(byteAt(0xB800, 0), '^');
  EXPECT_EQ(byteAt(0xB800, 2), 'C');
}
