// pc::inUntil against the loop it stands for, read by read: the same value
// and clock after each wait, for the bits the retrace waits ask for and the
// others, at several port costs, back to back (the repeated-value shortcut
// of input status 1) and under a timer interrupt whose handler reads it too.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/program_test.h"

namespace {

struct Poll {
  uint64_t end_ns;
  uint8_t value;
  bool operator==(const Poll&) const = default;
};

struct Case {
  uint8_t mask, want, other;  // waits for want, want again, then other
  uint32_t port_ns;
  bool handler_reads;  // the timer's handler reads 0x3DA as its last access
};

std::vector<uint64_t>* g_ticks;
bool g_handler_reads;

std::vector<Poll> polls(const Case& c, bool primitive) {
  machine::MachineConfig config;
  config.speed.port_ns = c.port_ns;
  testing_pc::RecordingHost host;
  machine::Machine m(config, &host);
  std::vector<Poll> out;
  std::vector<uint64_t> ticks;
  g_ticks = &ticks;
  g_handler_reads = c.handler_reads;
  runtime::runProgram(m, [&] {
    pc::out(0x43, 0x36);
    pc::out(0x40, 0x9B);
    pc::out(0x40, 0x2E);  // 11931: 100 Hz
    pc::cli();
    m.setVector(8, pc::codePointer([] {
      g_ticks->push_back(machine::g_machine->clock.now_ns());
      pc::out(0x20, 0x20);
      if (g_handler_reads) pc::in(0x3DA);
    }));
    pc::sti();
    auto wait = [&](uint8_t mask, uint8_t want) {
      uint8_t v;
      if (primitive) {
        v = pc::inUntil(0x3DA, mask, want);
      } else {
        do v = pc::in(0x3DA);
        while ((v & mask) != want);
      }
      out.push_back({m.clock.now_ns(), v});
    };
    for (int k = 0; k < 20; ++k) {
      wait(c.mask, c.want);
      wait(c.mask, c.want);  // back to back: a first read that repeats the last
      wait(c.mask, c.other);
      m.pauseNs(uint64_t(k) * 497'531);  // another phase of the frame
      pc::peek(0x1000, 0);
    }
  });
  out.push_back({0, uint8_t(ticks.size())});
  for (uint64_t t : ticks) out.push_back({t, 0xEE});
  return out;
}

TEST(InUntil, IsTheLoopReadForRead) {
  const Case cases[] = {
      {0x08, 0x08, 0x00, 1000, false}, {0x08, 0x00, 0x08, 1000, false}, {0x01, 0x01, 0x00, 1000, false},
      {0x01, 0x00, 0x01, 1000, false}, {0x09, 0x09, 0x00, 1000, false}, {0x09, 0x00, 0x09, 1000, false},
      {0x08, 0x08, 0x00, 333, true},   {0x09, 0x01, 0x09, 333, true},   {0x08, 0x08, 0x00, 37, false},
      {0x01, 0x00, 0x01, 37, true},    {0x88, 0x08, 0x00, 1000, true},  {0x08, 0x08, 0x00, 1, true},
      {0x09, 0x00, 0x09, 1, false},
  };
  for (const Case& c : cases) {
    const std::vector<Poll> loop = polls(c, false), fast = polls(c, true);
    ASSERT_GT(loop.size(), 61u + 5u);  // the waits, their count, some ticks
    EXPECT_TRUE(fast == loop) << "mask " << int(c.mask) << " want " << int(c.want) << " port " << c.port_ns
                              << " ns, handler reads " << c.handler_reads;
  }
}

// A port other than input status 1 is read read by read.
TEST(InUntil, OtherPortsAreReadOneByOne) {
  testing_pc::RecordingHost host;
  machine::Machine m(machine::MachineConfig{}, &host);
  uint8_t v = 0;
  uint64_t spent = 0;
  runtime::runProgram(m, [&] {
    const uint64_t t0 = m.clock.now_ns();
    v = pc::inUntil(0x388, 0x06, 0x06);  // the OPL2's status: bits 2-1 read 1
    spent = m.clock.now_ns() - t0;
  });
  EXPECT_EQ(v & 0x06, 0x06);
  EXPECT_EQ(spent, m.speed().port_ns);
}

}  // namespace
