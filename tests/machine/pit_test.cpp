// The timer: channel 0's count and its interrupt at the rate programmed.
#include <gtest/gtest.h>

#include <vector>

#include "common/program_test.h"

namespace {

class Pit : public testing_pc::ProgramTest {};

}  // namespace

TEST_F(Pit, Channel0CountsDownByTwoInMode3) {
  std::vector<uint16_t> counts;
  std::vector<double> times;
  int ticks = 0;
  run([&] {
    pc::out(0x43, 0x36);  // channel 0, lo/hi, mode 3
    pc::out(0x40, 0x00);
    pc::out(0x40, 0x10);  // 4096: 291.3 Hz
    machine::FarPtr old = machine::g_machine->vector(8);
    static int* counter;
    counter = &ticks;
    machine::FarPtr handler{0x0800, 0x7000};
    machine::g_machine->installRoutine(handler, [](machine::Regs&) {
      ++*counter;
      pc::out(0x20, 0x20);
    });
    pc::cli();
    machine::g_machine->setVector(8, handler);
    pc::sti();
    for (int i = 0; i < 2; ++i) {
      pc::out(0x43, 0x00);  // latch
      uint8_t lo = pc::in(0x40), hi = pc::in(0x40);
      counts.push_back(uint16_t(hi << 8 | lo));
      times.push_back(machine::g_machine->seconds());
      machine::g_machine->pauseNs(10'000);  // about 12 input clocks
    }
    machine::g_machine->pauseNs(1'000'000'000);
    pc::cli();
    machine::g_machine->setVector(8, old);
    pc::sti();
  });
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0] % 2, 0);
  // Two per input clock of 1193182 Hz.
  EXPECT_NEAR(counts[0] - counts[1], 2 * 1193182 * (times[1] - times[0]), 3);
  EXPECT_NEAR(ticks, 291, 2);
}
