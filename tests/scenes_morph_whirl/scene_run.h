// The shared fresh machine for scenes that run too long to keep their frames:
// a test sets host.on_frame to read each frame and the program's globals at
// that moment.
#pragma once
#include "common/program_test.h"
#include "intro/main.h"
#include "intro/support/geometry.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "runtime/rtl.h"

namespace scene_tests {

class SceneRun : public testing_pc::ProgramTest {
 protected:
  const uint8_t* mem() { return pc().memory.data(); }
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
};

}  // namespace scene_tests
