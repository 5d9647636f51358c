// A fresh headless virtual PC for program and machine tests. Each test file
// derives a fixture of its own, named after what it tests:
//
//   class IntroScreen : public testing_pc::ProgramTest {};
//
//   TEST_F(IntroScreen, PutPixelDrawsInsideTheBorder) {
//     run([] { SetMode(0x13); PutPixel(1, 1, 5); });
//     EXPECT_EQ(video(321), 5);
//   }
//
// run() executes the body as a program on the machine (BIOS, DOS and the
// run-time library set up, g_machine current) and returns its exit code; a
// body that ends through Halt() or DOS 4Ch ends the run there.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "runtime/loader.h"
#include "runtime/pc.h"

namespace testing_pc {

// Records what the machine shows and logs; a test that watches the run as it
// goes sets on_frame (every frame as it is shown) or on_log (every event).
// With keep_picture_sums, each mode 13h frame's pixels summed (s * 31 +
// pixel, in order): for tests that run a program two ways and compare what
// was shown.
class RecordingHost : public machine::HostLink {
 public:
  void frame(const machine::Frame& f) override {
    ++frames;
    if (keep_frames) kept.push_back(f);
    if (keep_picture_sums) {
      uint64_t s = 0;
      for (size_t i = 0; i < 64000; ++i) s = s * 31 + f.pixels[i];
      picture_sums.push_back(s);
    }
    if (on_frame) on_frame(f);
  }
  void log(const std::string& fields) override {
    events.push_back(fields);
    if (on_log) on_log(fields);
  }
  machine::AudioSink* audioSink() override { return sink; }
  // Events whose text contains `needle`.
  std::vector<std::string> eventsWith(const std::string& needle) const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.find(needle) != std::string::npos) out.push_back(e);
    return out;
  }

  uint64_t frames = 0;
  bool keep_frames = false;
  std::vector<machine::Frame> kept;
  bool keep_picture_sums = false;
  std::vector<uint64_t> picture_sums;
  std::vector<std::string> events;
  machine::AudioSink* sink = nullptr;
  std::function<void(const machine::Frame&)> on_frame;
  std::function<void(const std::string&)> on_log;
};

class ProgramTest : public ::testing::Test {
 protected:
  // Builds the machine on first use, so a test may change `config` first.
  machine::Machine& pc() {
    if (!machine_) machine_ = std::make_unique<machine::Machine>(config, &host);
    return *machine_;
  }
  uint8_t run(const std::function<void()>& body) { return runtime::runProgram(pc(), body); }

  uint8_t video(uint32_t ofs) { return pc().memory.data()[0xA0000 + ofs]; }
  uint8_t byteAt(uint16_t seg, uint16_t ofs) { return pc().memory.data()[(uint32_t(seg) << 4) + ofs]; }
  double seconds() { return pc().seconds(); }

  // Holds Esc down from now on, from inside a run (the key arrives about 1 ms
  // later).
  static void holdEsc() {
    machine::g_machine->keyboard.press(0x01, false);
    machine::g_machine->pauseNs(5'000'000);
  }

  machine::MachineConfig config;
  RecordingHost host;

 private:
  std::unique_ptr<machine::Machine> machine_;
};

}  // namespace testing_pc
