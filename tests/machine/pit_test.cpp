// The timer: channel 0's count and its interrupt at the rate programmed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/program_test.h"
#include "machine/pit.h"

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

// A count read long after it was loaded: the input clocks since then are
// worked out in 64 bits for the first hours and in 128 beyond; on both
// sides of the change, and far past it, the count is the one the clocks
// give.
TEST(PitCount, IsRightAtEveryAgeOfTheCount) {
  machine::Clock clock;
  machine::Pic pic;
  machine::Pit pit(clock, pic);
  pit.reset();
  pit.writeControl(0xB4);  // channel 2, low then high, mode 2
  pit.writeCount(2, 0x50);
  pit.writeCount(2, 0xC3);  // 50000
  const uint64_t narrow_ns = UINT64_MAX / machine::Pit::kInputHz;
  for (uint64_t t : {uint64_t(1'000'000'000), narrow_ns - 1, narrow_ns, narrow_ns + 1, narrow_ns + 999'999'937,
                     uint64_t(30) * 86400 * 1'000'000'000}) {
    clock.advanceTo(t);
    pit.writeControl(0x80);  // latch channel 2
    const uint8_t lo = pit.readCount(2), hi = pit.readCount(2);
    const uint64_t clocks = uint64_t((unsigned __int128)t * machine::Pit::kInputHz / 1'000'000'000);
    EXPECT_EQ(uint16_t(hi << 8 | lo), 50000 - clocks % 50000) << t;
  }
}

// A count read often, as the advert's waits read it (most reads fall in the
// period the read before fell in), in modes 2 and 3 with an even and an odd
// count, through a reload in the middle: each read is the count the clocks
// since the load give.
TEST(PitCount, IsRightReadAfterRead) {
  struct Case {
    uint8_t control;  // channel 2, low then high
    uint32_t count;
  } cases[] = {{0xB4, 50000}, {0xB6, 11931}, {0xB6, 12000}, {0xB4, 7}};
  for (const Case& c : cases) {
    machine::Clock clock;
    machine::Pic pic;
    machine::Pit pit(clock, pic);
    pit.reset();
    pit.writeControl(c.control);
    const bool square = (c.control >> 1 & 7) == 3;
    for (int load = 0; load < 2; ++load) {
      const uint32_t n = c.count + uint32_t(load) * 1000;
      pit.writeCount(2, uint8_t(n));
      pit.writeCount(2, uint8_t(n >> 8));
      const uint64_t loaded_ns = clock.now_ns();
      for (int i = 0; i < 20000; ++i) {
        clock.advance(uint64_t(i % 7 == 0 ? 4'100'000 : 37'000 + i % 5 * 1000));
        pit.writeControl(0x80);  // latch channel 2
        const uint8_t lo = pit.readCount(2), hi = pit.readCount(2);
        const uint64_t clocks =
            uint64_t((unsigned __int128)(clock.now_ns() - loaded_ns) * machine::Pit::kInputHz / 1'000'000'000);
        const uint32_t pos = uint32_t(clocks % n), half = (n + 1) / 2;
        const uint16_t want = square ? uint16_t((n & ~1u) - 2 * (pos < half ? pos : pos - half)) : uint16_t(n - pos);
        ASSERT_EQ(uint16_t(hi << 8 | lo), want) << n << " at read " << i;
      }
    }
  }
}
