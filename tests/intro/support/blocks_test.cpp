// GetBlock's way out when the heap cannot give a block: with the sound kit
// open, the kit's exit procedure closes it on the way out.
#include "intro/support/blocks.h"

#include <string>

#include "common/program_test.h"
#include "machine/memory.h"
#include "soundkit/soundkit.h"

namespace testing_pc {
namespace {

class BlocksTest : public ProgramTest {};

TEST_F(BlocksTest, AnUnmetBlockEndsInOrderAndClosesAnOpenKit) {
  config.heap_end_seg = machine::Memory::kHeapStartSeg + 60000 / 16;
  machine::FarPtr bios_timer, kit_timer;
  bool returned = false;
  uint8_t code = run([&] {
    bios_timer = pc().vector(8);
    soundkit::StartKit();
    soundkit::OpenKit();
    kit_timer = pc().vector(8);
    GetBlock(64000, "FireBuffer");
    returned = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(returned);
  ASSERT_NE(kit_timer, bios_timer) << "the kit did not take the timer";
  EXPECT_EQ(pc().vector(8), bios_timer);
  EXPECT_EQ(host.eventsWith("closed-at-exit").size(), 1u);
  EXPECT_EQ(pc().vga.mode(), machine::VideoMode::Text80x25);
  const std::string line = "Not enough memory for FireBuffer (64000 bytes).";
  std::string row0;
  for (size_t i = 0; i < line.size(); ++i) row0 += char(byteAt(0xB800, uint16_t(2 * i)));
  EXPECT_EQ(row0, line);
}

}  // namespace
}  // namespace testing_pc
