// The shared fresh machine, with a few helpers for the title and fire
// scenes' tests.
#pragma once
#include "tests/common/program_test.h"
#include "tests/common/scene_shot.h"

namespace title_fire {

class SceneRun : public testing_pc::ProgramTest {
 protected:
  uint8_t* linear(machine::FarPtr p) { return pc().memory.data() + p.linear(); }
  static void shot(const machine::Frame& f, const std::string& name) { testing_pc::shot(f, name); }
};

}  // namespace title_fire
