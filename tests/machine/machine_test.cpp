// The chips of the virtual PC against their documented behaviour, and the
// pacing the default speed profile gives the programs' loops.
#include <gtest/gtest.h>

#include "common/program_test.h"
#include "runtime/rtl.h"
#include "machine/vga.h"

using testing_pc::ProgramTest;

namespace {

void waitRetraceStart() {
  while ((pc::in(0x3DA) & 0x08) == 0) {
  }
}

}  // namespace

TEST_F(ProgramTest, FarPointersWrapPastOneMegabyteAsWithA20Off) {
  run([] {
    pc::poke(0xFFFF, 0x0010, 0x5A);  // linear 100000h
    pc::poke(0xFFFF, 0x0011, 0xA5);
  });
  EXPECT_EQ(byteAt(0, 0), 0x5A);
  EXPECT_EQ(byteAt(0, 1), 0xA5);
}

TEST_F(ProgramTest, RomIgnoresWrites) {
  uint8_t before = byteAt(0xF000, 0xFA6E + 8 * 'A');
  run([] { pc::poke(0xF000, uint16_t(0xFA6E + 8 * 'A'), 0x00); });
  EXPECT_EQ(byteAt(0xF000, 0xFA6E + 8 * 'A'), before);
  EXPECT_NE(before, 0);  // the 8 x 8 'A' has pixels in its first row
}

TEST_F(ProgramTest, HeapGivesBlocksUntilFullThenNull) {
  std::vector<machine::FarPtr> blocks;
  machine::FarPtr failed{1, 1};
  run([&] {
    for (int i = 0; i < 12; ++i) {
      machine::FarPtr p = rtl::GetMem(64000);
      if (p.isNull()) {
        failed = p;
        break;
      }
      blocks.push_back(p);
    }
    rtl::FreeMem(blocks[1], 64000);
    machine::FarPtr again = rtl::GetMem(64000);
    EXPECT_EQ(again, blocks[1]);  // first fit reuses the hole
  });
  EXPECT_TRUE(failed.isNull());
  // Conventional memory from 1000:0 to A000:0 holds nine 64000-byte blocks.
  EXPECT_EQ(blocks.size(), 9u);
  for (auto& b : blocks) {
    EXPECT_EQ(b.ofs, 0);
    EXPECT_LT(b.linear() + 64000, 0xA0000u);
  }
}

TEST_F(ProgramTest, Mode13LoadsTheDefaultPaletteAndClearsVideoMemory) {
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

TEST_F(ProgramTest, DacPortsAutoIncrementAndKeepSixBits) {
  std::vector<uint8_t> read;
  run([&] {
    pc::out(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 0x44, 0xFF, 0x80}) pc::out(0x3C9, v);  // 254 and 255
    pc::out(0x3C7, 254);
    for (int i = 0; i < 6; ++i) read.push_back(pc::in(0x3C9));
  });
  EXPECT_EQ(read, (std::vector<uint8_t>{1, 2, 3, 0x04, 0x3F, 0x00}));
}

TEST_F(ProgramTest, RetraceLoopsMakeOnePassPerFrame) {
  uint64_t frames_before = 0, frames_after = 0;
  run([&] {
    waitRetraceStart();
    frames_before = machine::g_machine->vga.framesShown();
    rtl::FillChar({0xA000, 0}, 64000, 0xFF);  // a pass's work, past the retrace
    for (int pass = 0; pass < 100; ++pass) {
      waitRetraceStart();
      rtl::FillChar({0xA000, 0}, 64000, uint8_t(pass));
    }
    frames_after = machine::g_machine->vga.framesShown();
  });
  EXPECT_EQ(frames_after - frames_before, 100u);
}

TEST_F(ProgramTest, TwoRetraceWaitsWithNothingBetweenShareARetrace) {
  uint64_t a = 0, b = 0;
  run([&] {
    waitRetraceStart();
    a = machine::g_machine->vga.framesShown();
    waitRetraceStart();
    b = machine::g_machine->vga.framesShown();
  });
  EXPECT_EQ(a, b);
}

TEST_F(ProgramTest, DisplayRunsAt70HzWithATwoLineRetrace) {
  double start = 0, end = 0, pulse_us = 0;
  run([&] {
    waitRetraceStart();
    start = machine::g_machine->seconds();
    while (pc::in(0x3DA) & 0x08) {
    }
    pulse_us = (machine::g_machine->seconds() - start) * 1e6;
    for (int i = 0; i < 70; ++i) {
      waitRetraceStart();
      while (pc::in(0x3DA) & 0x08) {
      }
    }
    waitRetraceStart();
    end = machine::g_machine->seconds();
  });
  EXPECT_NEAR(71 / (end - start), 70.086, 0.01);
  EXPECT_NEAR(pulse_us, 63.6, 2.0);
}

TEST_F(ProgramTest, FullScreenCopiesWithoutWaitingRunAt40To90PerSecond) {
  int passes = 0;
  run([&] {
    machine::FarPtr block = rtl::GetMem(64000);
    double start = machine::g_machine->seconds();
    while (machine::g_machine->seconds() - start < 2.0) {
      rtl::Move(block, {0xA000, 0}, 64000);
      ++passes;
    }
  });
  EXPECT_GE(passes / 2.0, 40);
  EXPECT_LE(passes / 2.0, 90);
}

TEST_F(ProgramTest, KeyboardPortAndBiosBuffer) {
  struct Case {
    uint8_t scan;
    bool extended;
    std::vector<uint8_t> bytes;  // what port 0x60 shows, in order
    uint16_t key_word;
  };
  const Case cases[] = {
      {0x1E, false, {0x1E, 0x9E}, 0x1E61},              // A
      {0x48, true, {0xE0, 0x48, 0xE0, 0xC8}, 0x48E0},   // grey Up
      {0x48, false, {0x48, 0xC8}, 0x4800},              // keypad Up (Num Lock off)
      {0x3B, false, {0x3B, 0xBB}, 0x3B00},              // F1
      {0x01, false, {0x01, 0x81}, 0x011B},              // Esc
  };
  for (const Case& c : cases) {
    testing_pc::RecordingHost host;
    machine::Machine m(config, &host);
    std::vector<uint8_t> seen;
    uint16_t word = 0;
    runtime::runProgram(m, [&] {
      machine::g_machine->keyboard.press(c.scan, c.extended);
      machine::g_machine->keyboard.release(c.scan, c.extended);
      // Sample port 0x60 every 0.5 ms for 10 ms.
      uint8_t last = 0;
      for (int i = 0; i < 20; ++i) {
        machine::g_machine->pauseNs(500'000);
        uint8_t v = pc::in(0x60);
        if (v != last) seen.push_back(v), last = v;
      }
      pc::Regs r;
      r.ax = 0x1000;
      pc::intr(0x16, r);
      word = r.ax;
    });
    EXPECT_EQ(seen, c.bytes) << std::hex << int(c.scan);
    EXPECT_EQ(word, c.key_word) << std::hex << int(c.scan);
  }
}

TEST_F(ProgramTest, FullBiosBufferDropsTheKey) {
  std::vector<uint16_t> words;
  run([&] {
    for (int i = 0; i < 20; ++i) {  // 20 taps of 'a', 'b', ...
      uint8_t scans[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24,
                         0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14};
      machine::g_machine->keyboard.press(scans[i], false);
      machine::g_machine->keyboard.release(scans[i], false);
      machine::g_machine->pauseNs(5'000'000);
    }
    for (;;) {
      pc::Regs r;
      r.ax = 0x0100;
      pc::intr(0x16, r);
      if (r.zero()) break;
      r.ax = 0x0000;
      pc::intr(0x16, r);
      words.push_back(r.ax);
    }
  });
  ASSERT_EQ(words.size(), 15u);  // a 16-word ring holds 15 keys
  EXPECT_EQ(words.front(), 0x1E61);
  EXPECT_EQ(words.back() & 0xFF, 'o');
}

TEST_F(ProgramTest, TimerChannel0CountsDownByTwoInMode3) {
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

// A block copy into video memory across a retrace: the frame taken at the
// retrace shows exactly the bytes whose accesses ended before it, as the
// byte-by-byte copy of the 486 would leave them, and the copy costs its
// bytes' time.
TEST_F(ProgramTest, FramesCaughtInsideABlockCopySeeTheBytesDoneSoFar) {
  host.keep_frames = true;
  machine::ns_t start = 0, end = 0;
  run([&] {
    pc::Regs r;
    r.ax = 0x0013;
    pc::intr(0x10, r);
    machine::FarPtr block = rtl::GetMem(64000);
    rtl::FillChar(block, 64000, 0x5A);
    waitRetraceStart();
    while (pc::in(0x3DA) & 0x08) {
    }
    start = machine::g_machine->clock.now_ns();
    rtl::Move(block, {0xA000, 0}, 64000);
    end = machine::g_machine->clock.now_ns();
  });
  const machine::SpeedProfile& sp = pc().speed();
  const machine::ns_t per_byte = sp.ram_read_ns + sp.vram_write_ns;
  EXPECT_EQ(end - start, sp.rtl_call_ns + 64000 * per_byte);
  const machine::Frame* caught = nullptr;
  for (const auto& f : host.kept)
    if (f.time_ns > start && f.time_ns < end) caught = &f;
  ASSERT_NE(caught, nullptr);
  // Byte j's access ends at start + call + (j + 1) * per_byte; the frame is
  // taken after the first access that reaches its time, before that byte
  // is stored.
  machine::ns_t first = start + sp.rtl_call_ns;
  uint32_t done = uint32_t((caught->time_ns - first + per_byte - 1) / per_byte) - 1;
  ASSERT_LT(done, 64000u);
  for (uint32_t i = 0; i < 64000; ++i)
    if (caught->pixels[i] != (i < done ? 0x5A : 0)) FAIL() << "pixel " << i << " of " << done << " copied";
}
