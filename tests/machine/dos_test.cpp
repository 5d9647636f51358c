// DOS's services as the programs use them: the time of day (int 21h 2Ch)
// from the BIOS tick count, string output (09h) through the teletype, and
// Ctrl-C during output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

namespace {

// What printing in mode 13h under a 20 kHz timer gave: when the timer's
// handler ran and what of the screen it saw then, the frames, the screen
// and the cursor at the end, and the time.
struct Printed {
  struct Seen {
    uint64_t at_ns;
    uint32_t sum;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  std::vector<uint64_t> frame_sums;
  std::vector<uint8_t> screen;
  uint16_t cursor = 0;
  uint64_t end_ns = 0;
};
Printed* g_printed;

uint32_t topRowsSum() {
  const uint8_t* m = machine::g_machine->memory.data() + 0xA0000;
  uint32_t s = 0;
  for (uint32_t i = 0; i < 320 * 24; ++i) s = s * 3 + m[i];
  return s;
}

// Lines that wrap past 40 columns, end early, back up and scroll, printed
// with 09h and 02h on a machine of their own; with int 10h `hooked`, every
// character goes through a handler of the program's that calls the BIOS's
// teletype (as a TSR's hook would, at no cost of its own).
Printed printUnderTimer(bool hooked) {
  testing_pc::RecordingHost host;
  host.keep_picture_sums = true;
  machine::Machine m(machine::MachineConfig{}, &host);
  Printed p;
  g_printed = &p;
  runtime::runProgram(m, [&] {
    pc::Regs r;
    r.ax = 0x13;
    pc::intr(0x10, r);
    if (hooked) {
      const machine::FarPtr bios = m.vector(0x10);
      m.installRoutine({0x0060, 0}, [&m, bios](machine::Regs& regs) { m.callRoutine(bios, regs, "int 10h"); });
      m.setVector(0x10, {0x0060, 0});
    }
    pc::out(0x43, 0x36);
    pc::out(0x40, 60);
    pc::out(0x40, 0);  // 19.9 kHz
    pc::cli();
    m.setVector(8, pc::codePointer([] {
      g_printed->seen.push_back({machine::g_machine->clock.now_ns(), topRowsSum()});
      pc::out(0x20, 0x20);
    }));
    pc::sti();
    std::string text;
    for (int line = 0; line < 16; ++line) {
      text += std::string(size_t(7 + line * 5 % 57), char('A' + line % 26));
      text += line % 7 == 3 ? "\x08!\r\n" : "\r\n";
    }
    text += "$";
    for (size_t i = 0; i < text.size(); ++i) pc::poke(0x2000, uint16_t(i), uint8_t(text[i]));
    for (int pass = 0; pass < 2; ++pass) {
      r.ax = 0x0900;
      r.ds = 0x2000;
      r.dx = 0;
      pc::intr(0x21, r);
      for (char c : std::string("02h,\r\n")) {
        r.ax = 0x0200;
        r.dx = uint8_t(c);
        pc::intr(0x21, r);
      }
    }
    p.end_ns = machine::g_machine->clock.now_ns();
  });
  p.screen.assign(m.memory.data() + 0xA0000, m.memory.data() + 0xA0000 + 64000);
  p.cursor = uint16_t(m.memory.raw16(0x450));
  p.frame_sums = host.picture_sums;
  return p;
}

}  // namespace

// DOS prints the common character through the BIOS's teletype at once; a
// hook on int 10h makes it go the whole way, INT by INT. Both give the same
// screen, cursor and time, and the timer's handler finds the screen the
// same at the same moments, wherever its interrupts fall in a character.
TEST_F(Dos, PrintInMode13IsTheSameAtOnceAsThroughAHook) {
  const Printed at_once = printUnderTimer(false), hooked = printUnderTimer(true);
  ASSERT_GT(hooked.seen.size(), 1000u);
  ASSERT_GT(hooked.frame_sums.size(), 5u);
  EXPECT_EQ(at_once.end_ns, hooked.end_ns);
  EXPECT_TRUE(at_once.seen == hooked.seen);
  EXPECT_EQ(at_once.frame_sums, hooked.frame_sums);
  EXPECT_EQ(at_once.screen, hooked.screen);
  EXPECT_EQ(at_once.cursor, hooked.cursor);
}
