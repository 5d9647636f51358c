// Memory: far pointers that wrap past 1 MiB, the ROM that ignores writes.
#include <gtest/gtest.h>

#include "common/program_test.h"

namespace {

class Memory : public testing_pc::ProgramTest {};

}  // namespace

TEST_F(Memory, FarPointersWrapPastOneMegabyteAsWithA20Off) {
  run([] {
    pc::poke(0xFFFF, 0x0010, 0x5A);  // linear 100000h
    pc::poke(0xFFFF, 0x0011, 0xA5);
  });
  EXPECT_EQ(byteAt(0, 0), 0x5A);
  EXPECT_EQ(byteAt(0, 1), 0xA5);
}

TEST_F(Memory, RomIgnoresWrites) {
  uint8_t before = byteAt(0xF000, 0xFA6E + 8 * 'A');
  run([] { pc::poke(0xF000, uint16_t(0xFA6E + 8 * 'A'), 0x00); });
  EXPECT_EQ(byteAt(0xF000, 0xFA6E + 8 * 'A'), before);
  EXPECT_NE(before, 0);  // the 8 x 8 'A' has pixels in its first row
}
