// Scene tests save the frames they look at as PNGs in $SCENE_SHOTS, when
// that is set, so a person can look at them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/output.h"

namespace testing_pc {

inline void shot(const machine::Frame& f, const std::string& name) {
  const char* dir = std::getenv("SCENE_SHOTS");
  if (!dir) return;
  std::string error;
  EXPECT_TRUE(host::writePng(f, std::string(dir) + "/" + name + ".png", error)) << error;
}

}  // namespace testing_pc
