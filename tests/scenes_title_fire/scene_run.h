// A fresh headless machine whose host shows the test every frame and every
// logged event while the program runs, and a few helpers for the title and
// fire scenes' tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "host/output.h"
#include "machine/machine.h"
#include "machine/pc.h"
#include "tests/common/program_test.h"

namespace title_fire {

class WatchingHost : public testing_pc::RecordingHost {
 public:
  void frame(const machine::Frame& f) override {
    RecordingHost::frame(f);
    if (on_frame) on_frame(f);
  }
  void log(const std::string& fields) override {
    RecordingHost::log(fields);
    if (on_log) on_log(fields);
  }
  std::function<void(const machine::Frame&)> on_frame;
  std::function<void(const std::string&)> on_log;
};

class SceneRun : public ::testing::Test {
 protected:
  machine::Machine& pc() {
    if (!machine_) machine_ = std::make_unique<machine::Machine>(config, &host);
    return *machine_;
  }
  uint8_t run(const std::function<void()>& body) { return machine::runProgram(pc(), body); }
  uint8_t video(uint32_t ofs) { return pc().memory.data()[0xA0000 + ofs]; }
  uint8_t* linear(machine::FarPtr p) { return pc().memory.data() + p.linear(); }
  double seconds() { return pc().seconds(); }

  // Holds Esc down from now on (the key arrives about 1 ms later).
  static void holdEsc() {
    machine::g_machine->keyboard.press(0x01, false);
    machine::g_machine->pauseNs(5'000'000);
  }

  // Saves the frame as a PNG in $SCENE_SHOTS, when that is set.
  static void shot(const machine::Frame& f, const std::string& name) {
    const char* dir = std::getenv("SCENE_SHOTS");
    if (!dir) return;
    std::string error;
    EXPECT_TRUE(host::writePng(f, std::string(dir) + "/" + name + ".png", error)) << error;
  }

  machine::MachineConfig config;
  WatchingHost host;

 private:
  std::unique_ptr<machine::Machine> machine_;
};

}  // namespace title_fire
