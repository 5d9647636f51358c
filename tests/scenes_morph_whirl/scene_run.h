// A headless machine whose host looks at every frame as it is shown, for
// scenes that run too long to keep their frames: a test gives a per-frame
// callback that reads the frame and the program's globals at that moment.
#pragma once
#include <functional>
#include <memory>

#include "common/program_test.h"
#include "intro/main.h"
#include "intro/support/geometry.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "machine/rtl.h"

namespace scene_tests {

class WatchingHost : public testing_pc::RecordingHost {
 public:
  void frame(const machine::Frame& f) override {
    RecordingHost::frame(f);
    if (watch) watch(f);
  }
  std::function<void(const machine::Frame&)> watch;
};

class SceneRun : public ::testing::Test {
 protected:
  machine::Machine& pc() {
    if (!machine_) machine_ = std::make_unique<machine::Machine>(config, &host);
    return *machine_;
  }
  uint8_t run(const std::function<void()>& body) { return machine::runProgram(pc(), body); }
  const uint8_t* mem() { return pc().memory.data(); }
  uint8_t video(uint32_t ofs) { return mem()[0xA0000 + ofs]; }
  uint8_t buffer(uint32_t ofs) { return mem()[(uint32_t(ScreenBufferSeg) << 4) + ScreenBufferOfs + ofs]; }
  uint8_t palette(uint32_t i) { return mem()[(uint32_t(PaletteBuffer.seg) << 4) + PaletteBuffer.ofs + i]; }

  // What the main sequence does before scene B or E: the tables and the
  // palette array, ScreenBuffer filled with `fill`, mode 13h.
  static void Prepare(uint8_t fill) {
    InitTables();
    InitPictures();
    ScreenBuffer = rtl::GetMem(64000);
    ScreenBufferSeg = ScreenBuffer.seg;
    ScreenBufferOfs = ScreenBuffer.ofs;
    rtl::FillChar(ScreenBuffer, 64000, fill);
    SetMode(0x13);
  }
  // Esc goes down and stays down.
  static void HoldEsc() {
    machine::g_machine->keyboard.press(0x01, false);
    rtl::Delay(5);
  }

  machine::MachineConfig config;
  WatchingHost host;

 private:
  std::unique_ptr<machine::Machine> machine_;
};

}  // namespace scene_tests
