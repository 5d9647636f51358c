// A fresh headless machine whose host hands every frame to the test, and a
// few helpers shared by the lens and credits tests.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "host/output.h"
#include "machine/machine.h"
#include "machine/pc.h"
#include "tests/common/program_test.h"

namespace scene_test {

class WatchingHost : public testing_pc::RecordingHost {
 public:
  void frame(const machine::Frame& f) override {
    RecordingHost::frame(f);
    if (on_frame) on_frame(f);
  }
  std::function<void(const machine::Frame&)> on_frame;
};

class SceneTest : public ::testing::Test {
 protected:
  machine::Machine& pc() {
    if (!machine_) machine_ = std::make_unique<machine::Machine>(config, &host);
    return *machine_;
  }
  uint8_t run(const std::function<void()>& body) { return machine::runProgram(pc(), body); }
  uint8_t video(uint32_t ofs) { return pc().memory.data()[0xA0000 + ofs]; }
  uint8_t at(machine::FarPtr p, uint32_t index) { return pc().memory.data()[p.linear() + index]; }
  // Row r (0-7) of the ROM font's glyph for character c.
  uint8_t glyphRow(uint8_t c, int r) { return pc().memory.data()[0xFFA6E + 8 * c + r]; }
  machine::ns_t now() { return pc().clock.now_ns(); }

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

using Screen = std::array<uint8_t, 64000>;

}  // namespace scene_test
