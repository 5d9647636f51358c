// The fresh headless machine of the intro's scene tests, with what they read
// back: the machine's memory, ScreenBuffer and PaletteBuffer, the ROM font,
// the screen, the clock. A test that watches a scene as it runs sets
// host.on_frame (every frame as it is shown) and reads the frame and the
// program's globals at that moment.
//
// With SCENE_SHOTS set to a folder, shot() saves the frames a test looks at
// there as PNGs, so that a person can look at them.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/png.h"
#include "host/text_screen.h"
#include "intro/main.h"
#include "intro/support/geometry.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "runtime/rtl.h"
#include "tests/common/program_test.h"

namespace testing_pc {

// The 320 x 200 pixels of a mode 13h screen.
using Screen = std::array<uint8_t, 64000>;

class SceneTest : public ProgramTest {
 protected:
  const uint8_t* mem() { return pc().memory.data(); }
  // The byte a far pointer names, in the machine's memory.
  uint8_t* linear(machine::FarPtr p) { return pc().memory.data() + p.linear(); }
  // Byte `ofs` of ScreenBuffer, byte `i` of PaletteBuffer.
  uint8_t buffer(uint32_t ofs) { return mem()[(uint32_t(ScreenBufferSeg) << 4) + ScreenBufferOfs + ofs]; }
  uint8_t palette(uint32_t i) { return mem()[(uint32_t(PaletteBuffer.seg) << 4) + PaletteBuffer.ofs + i]; }
  // Row r (0-7) of the ROM font's glyph for character c.
  uint8_t glyphRow(uint8_t c, int r) { return mem()[0xFFA6E + 8 * c + r]; }
  // The screen as video memory holds it now.
  Screen videoNow() {
    Screen s;
    for (int k = 0; k < 64000; ++k) s[k] = video(k);
    return s;
  }
  machine::ns_t now() { return pc().clock.now_ns(); }

  // What the main sequence does before scene B or E, from inside a run: the
  // tables and the palette array, ScreenBuffer filled with `fill`, mode 13h.
  static void Prepare(uint8_t fill) {
    InitTables();
    InitPictures();
    ScreenBuffer = rtl::GetMem(64000);
    ScreenBufferSeg = ScreenBuffer.seg;
    ScreenBufferOfs = ScreenBuffer.ofs;
    rtl::FillChar(ScreenBuffer, 64000, fill);
    SetMode(0x13);
  }

  // Saves the frame as $SCENE_SHOTS/name.png, when SCENE_SHOTS is set.
  static void shot(const machine::Frame& f, const std::string& name) {
    const char* dir = std::getenv("SCENE_SHOTS");
    if (!dir) return;
    std::string error;
    EXPECT_TRUE(host::writePng(f, std::string(dir) + "/" + name + ".png", error)) << error;
  }
};

}  // namespace testing_pc
