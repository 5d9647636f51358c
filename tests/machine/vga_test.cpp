// The VGA: the DAC's ports, the retrace in input status 1 (0x3DA) at the
// display's 70 Hz, frames taken in the middle of a copy, and the pace the
// default speed profile gives the programs' loops through video memory.
#include <gtest/gtest.h>

#include <vector>

#include "common/program_test.h"
#include "machine/vga.h"
#include "runtime/rtl.h"

namespace {

class Vga : public testing_pc::ProgramTest {};

void waitRetraceStart() {
  while ((pc::in(0x3DA) & 0x08) == 0) {
  }
}

}  // namespace

TEST_F(Vga, DacPortsAutoIncrementAndKeepSixBits) {
  std::vector<uint8_t> read;
  run([&] {
    pc::out(0x3C8, 254);
    for (uint8_t v : {1, 2, 3, 0x44, 0xFF, 0x80}) pc::out(0x3C9, v);  // 254 and 255
    pc::out(0x3C7, 254);
    for (int i = 0; i < 6; ++i) read.push_back(pc::in(0x3C9));
  });
  EXPECT_EQ(read, (std::vector<uint8_t>{1, 2, 3, 0x04, 0x3F, 0x00}));
}

TEST_F(Vga, RetraceLoopsMakeOnePassPerFrame) {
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

TEST_F(Vga, TwoRetraceWaitsWithNothingBetweenShareARetrace) {
  uint64_t a = 0, b = 0;
  run([&] {
    waitRetraceStart();
    a = machine::g_machine->vga.framesShown();
    waitRetraceStart();
    b = machine::g_machine->vga.framesShown();
  });
  EXPECT_EQ(a, b);
}

TEST_F(Vga, DisplayRunsAt70HzWithATwoLineRetrace) {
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

TEST_F(Vga, FullScreenCopiesWithoutWaitingRunAt40To90PerSecond) {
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

// A block copy into video memory across a retrace: the frame taken at the
// retrace shows exactly the bytes whose accesses ended before it, as the
// byte-by-byte copy of the 486 would leave them, and the copy costs its
// bytes' time.
TEST_F(Vga, FramesCaughtInsideABlockCopySeeTheBytesDoneSoFar) {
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
