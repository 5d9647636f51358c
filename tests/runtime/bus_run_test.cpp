// Batched bus work (pc::BusRun): which blocks a loop may reach directly, and
// a loop done in batches against the same loop access by access: the same
// clock, memory, frames, and what an interrupt handler finds in the middle.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "common/program_test.h"

namespace {

class BusRun : public testing_pc::ProgramTest {};

TEST_F(BusRun, ReachesOnlyBlocksOfOneCostThatWrapNowhere) {
  struct Case {
    const char* what;
    machine::FarPtr block;
    uint32_t size;
    bool write, direct;
  } cases[] = {
      {"RAM", {0x2000, 0x0010}, 0xFFF0, true, true},
      {"the segment's last byte", {0x2000, 0xFFFF}, 1, true, true},
      {"past the segment's end", {0x2000, 0x0011}, 0xFFF0, false, false},
      {"video memory", {0xA000, 0}, 64000, true, true},
      {"RAM into video memory", {0x9F00, 0}, 0x2000, false, false},
      {"ROM, read", {0xF000, 0xFA6E}, 1024, false, true},
      {"ROM, written", {0xF000, 0xFA6E}, 1024, true, false},
      {"past 1 MiB (A20 off)", {0xFFFF, 0x0010}, 16, false, false},
      {"up to 1 MiB", {0xFFFF, 0x0000}, 16, false, true},
  };
  for (const Case& c : cases) {
    run([&] {
      pc::BusRun r;
      uint8_t* bytes = c.write ? r.writes(c.block, c.size, 1) : r.reads(c.block, c.size, 1);
      EXPECT_EQ(bytes != nullptr, c.direct) << c.what;
      if (bytes) {
        EXPECT_EQ(bytes, pc().memory.data() + (uint32_t(c.block.seg) << 4) + c.block.ofs) << c.what;
      }
      // A run that cannot reach one of its blocks batches nothing at all.
      EXPECT_EQ(r.passesBeforeEvent(100) > 0, c.direct) << c.what;
    });
  }
}

// What a timer interrupt handler saw: when it ran and the block's sum then.
struct Seen {
  uint64_t at_ns;
  uint32_t sum;
  bool operator==(const Seen&) const = default;
};

struct Outcome {
  uint64_t end_ns = 0;
  std::vector<uint8_t> block, screen;
  std::vector<Seen> seen;
  std::vector<uint64_t> frame_sums;
};

constexpr machine::FarPtr kBlock{0x3000, 0};
constexpr uint16_t kBlockBytes = 40000;
std::vector<Seen>* g_seen;

uint32_t blockSum() {
  const uint8_t* m = machine::g_machine->memory.data() + (uint32_t(kBlock.seg) << 4);
  uint32_t s = 0;
  for (uint32_t i = 0; i < kBlockBytes; ++i) s += m[i];
  return s;
}

// Sweeps of a loop whose pass reads two bytes of the block and writes one
// there and one to video memory, batched or not, under a 1 kHz timer.
Outcome sweep(machine::Machine& m, bool batched, const std::function<uint8_t(const std::function<void()>&)>& run) {
  Outcome o;
  auto& host = static_cast<testing_pc::RecordingHost&>(m.host());
  host.keep_picture_sums = true;
  g_seen = &o.seen;
  run([&] {
    for (uint32_t i = 0; i < kBlockBytes; ++i) pc::poke(kBlock, uint16_t(i), uint8_t(i * 7));
    pc::Regs r;
    r.ax = 0x13;
    pc::intr(0x10, r);
    pc::out(0x43, 0x36);
    pc::out(0x40, 0xA9);
    pc::out(0x40, 0x04);  // 1193: 1000.2 Hz
    pc::cli();
    m.setVector(8, pc::codePointer([] {
      g_seen->push_back({machine::g_machine->clock.now_ns(), blockSum()});
      pc::out(0x20, 0x20);
    }));
    pc::sti();
    auto pass = [](uint32_t p) {
      const uint8_t v = uint8_t(pc::peek(kBlock, uint16_t(p)) + pc::peek(kBlock, uint16_t(p + 1)));
      pc::poke(kBlock, uint16_t(p), v);
      pc::poke(0xA000, uint16_t(p), v);
    };
    for (int sweep = 0; sweep < 12; ++sweep) {
      const uint32_t passes = kBlockBytes - 1;
      if (!batched) {
        for (uint32_t p = 0; p < passes; ++p) pass(p);
        continue;
      }
      pc::BusRun run;
      uint8_t* b = run.reads(kBlock, kBlockBytes, 2);
      run.writes(kBlock, kBlockBytes, 1);
      uint8_t* screen = run.writes({0xA000, 0}, kBlockBytes, 1);
      uint32_t p = 0;
      while (p < passes) {
        const uint32_t n = run.passesBeforeEvent(passes - p);
        if (n == 0) {
          pass(p++);
          continue;
        }
        for (uint32_t q = p; q < p + n; ++q) screen[q] = b[q] = uint8_t(b[q] + b[q + 1]);
        run.spend(n);
        p += n;
      }
    }
    o.end_ns = machine::g_machine->clock.now_ns();
  });
  const uint8_t* mem = m.memory.data();
  o.block.assign(mem + (uint32_t(kBlock.seg) << 4), mem + (uint32_t(kBlock.seg) << 4) + kBlockBytes);
  o.screen.assign(mem + 0xA0000, mem + 0xA0000 + 64000);
  o.frame_sums = host.picture_sums;
  return o;
}

TEST_F(BusRun, BatchedLoopIsTheLoopAccessByAccess) {
  Outcome one_by_one = sweep(pc(), false, [this](auto body) { return run(body); });
  testing_pc::RecordingHost other_host;
  machine::Machine other(config, &other_host);
  Outcome batched = sweep(other, true, [&other](auto body) { return runtime::runProgram(other, body); });
  ASSERT_GT(one_by_one.seen.size(), 100u);
  ASSERT_GT(one_by_one.frame_sums.size(), 5u);
  EXPECT_EQ(batched.end_ns, one_by_one.end_ns);
  EXPECT_TRUE(batched.seen == one_by_one.seen);
  EXPECT_EQ(batched.frame_sums, one_by_one.frame_sums);
  EXPECT_EQ(batched.block, one_by_one.block);
  EXPECT_EQ(batched.screen, one_by_one.screen);
}

}  // namespace
