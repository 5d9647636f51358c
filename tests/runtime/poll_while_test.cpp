// pc::pollWhile against the loop it stands for: a hold that reads the DOS
// time and the keyboard's port until a moment passes or Esc comes, under a
// timer interrupt (the BIOS's tick, then a fast one with a handler of the
// program's), ends at the same virtual time, with the handler run at the
// same moments and the same frames shown, as  while (pass()) {}  does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/program_test.h"

namespace {

struct Hold {
  uint64_t end_ns = 0;
  std::vector<uint64_t> ticks, frames;
  uint8_t last_key = 0;
  bool operator==(const Hold&) const = default;
};

std::vector<uint64_t>* g_ticks;
machine::FarPtr g_bios_tick;
double g_until_s;

// DOS's time of day in seconds (int 21h 2Ch), as the intro's clock reads it.
double dosSeconds() {
  pc::Regs r;
  r.ax = 0x2C00;
  pc::intr(0x21, r);
  return r.ch() * 3600.0 + r.cl() * 60.0 + r.dh() + r.dl() / 100.0;
}

bool holding() { return dosSeconds() < g_until_s && pc::in(0x60) != 0x01; }

// Holds twice: 1.5 s of the time of day under the BIOS's own tick, then,
// with the timer at 2 kHz and a handler of the program's before the BIOS's
// (the time of day runs 110 times as fast), 30 s more of it or until Esc,
// pressed esc_ms into that hold (at a retrace) if at all.
Hold hold(bool primitive, int esc_ms) {
  machine::MachineConfig config;
  testing_pc::RecordingHost host;
  machine::Machine m(config, &host);
  Hold out;
  uint64_t esc_at_ns = UINT64_MAX;
  host.on_frame = [&](const machine::Frame& f) {
    out.frames.push_back(f.time_ns);
    if (f.time_ns >= esc_at_ns) {
      m.keyboard.press(0x01, false);
      esc_at_ns = UINT64_MAX;
    }
  };
  g_ticks = &out.ticks;
  auto wait = [primitive] {
    if (primitive) pc::pollWhile(holding);
    else
      while (holding()) {
      }
  };
  runtime::runProgram(m, [&] {
    g_until_s = dosSeconds() + 1.5;
    wait();
    pc::out(0x43, 0x36);
    pc::out(0x40, 0x54);
    pc::out(0x40, 0x02);  // 596: 2002 Hz
    pc::cli();
    g_bios_tick = m.vector(8);
    m.setVector(8, pc::codePointer([] {
      g_ticks->push_back(machine::g_machine->clock.now_ns());
      pc::Regs r;
      machine::g_machine->callRoutine(g_bios_tick, r, "int 08h");
    }));
    pc::sti();
    g_until_s = dosSeconds() + 30;
    if (esc_ms >= 0) esc_at_ns = m.clock.now_ns() + uint64_t(esc_ms) * 1'000'000;
    wait();
    out.last_key = pc::in(0x60);
    out.end_ns = m.clock.now_ns();
  });
  return out;
}

TEST(PollWhile, HoldsAsTheLoopDoes) {
  for (int esc_ms : {-1, 130}) {
    SCOPED_TRACE(esc_ms);
    const Hold loop = hold(false, esc_ms), primitive = hold(true, esc_ms);
    ASSERT_GT(loop.ticks.size(), 250u);
    ASSERT_GT(loop.frames.size(), 100u);
    EXPECT_EQ(primitive.end_ns, loop.end_ns);
    EXPECT_EQ(primitive.ticks, loop.ticks);
    EXPECT_EQ(primitive.frames, loop.frames);
    EXPECT_EQ(primitive.last_key, loop.last_key);
  }
}

}  // namespace
