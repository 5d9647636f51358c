// The shared fresh machine, with a few helpers for the lens and credits tests.
#pragma once
#include <array>

#include "tests/common/program_test.h"
#include "tests/common/scene_shot.h"

namespace scene_test {

class SceneTest : public testing_pc::ProgramTest {
 protected:
  uint8_t at(machine::FarPtr p, uint32_t index) { return pc().memory.data()[p.linear() + index]; }
  // Row r (0-7) of the ROM font's glyph for character c.
  uint8_t glyphRow(uint8_t c, int r) { return pc().memory.data()[0xFFA6E + 8 * c + r]; }
  machine::ns_t now() { return pc().clock.now_ns(); }
  static void shot(const machine::Frame& f, const std::string& name) { testing_pc::shot(f, name); }
};

using Screen = std::array<uint8_t, 64000>;

}  // namespace scene_test
