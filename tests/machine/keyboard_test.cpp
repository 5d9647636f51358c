// The keyboard: what the controller's data port 0x60 shows for a key, the
// BIOS buffer at 0040:001E that the keyboard interrupt fills.
#include <gtest/gtest.h>

#include <vector>

#include "common/program_test.h"

namespace {

class Keyboard : public testing_pc::ProgramTest {};

}  // namespace

TEST_F(Keyboard, PortAndBiosBuffer) {
  struct Case {
    uint8_t scan;
    bool extended;
    std::vector<uint8_t> bytes;  // what port 0x60 shows, in order
    uint16_t key_word;
  };
  const Case cases[] = {
      {0x1E, false, {0x1E, 0x9E}, 0x1E61},              // A
      {0x48, true, {0xE0, 0x48, 0xE0, 0xC8}, 0x48E0},   // grey Up
      {0x48, false, {0x48, 0xC8}, 0x4800},              // keypad Up (Num Lock off)
      {0x3B, false, {0x3B, 0xBB}, 0x3B00},              // F1
      {0x01, false, {0x01, 0x81}, 0x011B},              // Esc
  };
  for (const Case& c : cases) {
    testing_pc::RecordingHost host;
    machine::Machine m(config, &host);
    std::vector<uint8_t> seen;
    uint16_t word = 0;
    runtime::runProgram(m, [&] {
      machine::g_machine->keyboard.press(c.scan, c.extended);
      machine::g_machine->keyboard.release(c.scan, c.extended);
      // Sample port 0x60 every 0.5 ms for 10 ms.
      uint8_t last = 0;
      for (int i = 0; i < 20; ++i) {
        machine::g_machine->pauseNs(500'000);
        uint8_t v = pc::in(0x60);
        if (v != last) seen.push_back(v), last = v;
      }
      pc::Regs r;
      r.ax = 0x1000;
      pc::intr(0x16, r);
      word = r.ax;
    });
    EXPECT_EQ(seen, c.bytes) << std::hex << int(c.scan);
    EXPECT_EQ(word, c.key_word) << std::hex << int(c.scan);
  }
}

TEST_F(Keyboard, FullBiosBufferDropsTheKey) {
  std::vector<uint16_t> words;
  run([&] {
    for (int i = 0; i < 20; ++i) {  // 20 taps of 'a', 'b', ...
      uint8_t scans[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24,
                         0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14};
      machine::g_machine->keyboard.press(scans[i], false);
      machine::g_machine->keyboard.release(scans[i], false);
      machine::g_machine->pauseNs(5'000'000);
    }
    for (;;) {
      pc::Regs r;
      r.ax = 0x0100;
      pc::intr(0x16, r);
      if (r.zero()) break;
      r.ax = 0x0000;
      pc::intr(0x16, r);
      words.push_back(r.ax);
    }
  });
  ASSERT_EQ(words.size(), 15u);  // a 16-word ring holds 15 keys
  EXPECT_EQ(words.front(), 0x1E61);
  EXPECT_EQ(words.back() & 0xFF, 'o');
}
