// CreditsScene: the ramp, the fall of 644 frames with the empty lines'
// steps, the shaded lines at rest, the emptied key buffer, the hold and Esc.
#include <functional>
#include <string>
#include <vector>

#include "intro/scenes/credits.h"
#include "intro/scenes/scenes.h"
#include "intro/support/screen.h"
#include "machine/vga.h"
#include "tests/common/scene_test.h"

namespace {

using testing_pc::Screen;

class CreditsSceneTest : public testing_pc::SceneTest {
 protected:
  // Runs the scene on a cleared mode 13h screen, as the whirl scene leaves
  // it, with `before` run first; notes each frame's hash and the times.
  void runScene(const std::function<void()>& before) {
    run([&] {
      SetMode(0x13);
      SetColor(0, 1, 2, 3);
      before();
      start_ns = now();
      host.on_frame = [&](const machine::Frame& f) {
        hashes.push_back(std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(f.pixels.data()), f.pixels.size())));
        if (hashes.size() == 300) shot(f, "credits_falling");
        if (hashes.size() == 700) shot(f, "credits_hold");
      };
      CreditsScene();
      host.on_frame = nullptr;
      end_ns = now();
      head = pc::peekw(0x40, 0x1A);
      tail = pc::peekw(0x40, 0x1C);
    });
  }
  // The screen the fall should leave: line L's glyph row r at row 12L + r in
  // colour 12L + 2r, centred on column 155; nothing else.
  Screen expectedCredits() {
    Screen s{};
    for (int line = 1; line <= kCreditLineCount; ++line) {
      std::string_view text = CreditLines[line - 1];
      int x = (310 - 8 * int(text.size())) >> 1;
      for (size_t k = 0; k < text.size(); ++k)
        for (int r = 0; r < 8; ++r)
          for (int bit = 0; bit < 8; ++bit)
            if (glyphRow(uint8_t(text[k]), r) & (0x80 >> bit))
              s[(12 * line + r) * 320 + x + 8 * int(k) + bit] = uint8_t(12 * line + 2 * r);
    }
    return s;
  }
  // How many whole frames the span from the scene's start to t covers.
  uint64_t framesTo(machine::ns_t t) { return machine::Vga::frameAt(t) - machine::Vga::frameAt(start_ns); }

  std::vector<size_t> hashes;
  machine::ns_t start_ns = 0, end_ns = 0;
  uint16_t head = 0, tail = 0;
};

TEST(CreditLinesTable, HeadingsAndLengths) {
  const size_t lengths[kCreditLineCount] = {8, 11, 7, 5, 2, 9, 9, 0, 8, 9, 2, 0, 8, 6};
  for (int k = 0; k < kCreditLineCount; ++k) EXPECT_EQ(CreditLines[k].size(), lengths[k]) << "line " << k + 1;
  EXPECT_EQ(CreditLines[0], "Codings:");
  EXPECT_EQ(CreditLines[4], "  ");
  EXPECT_EQ(CreditLines[5], "Graphics:");
  EXPECT_EQ(CreditLines[8], "\"Design\"");
  EXPECT_EQ(CreditLines[12], "\"Music\":");
  EXPECT_EQ(std::count(CreditLines[9].begin(), CreditLines[9].end(), ','), 2);
  EXPECT_EQ(CreditLines[9].find(' '), std::string_view::npos);
}

// Esc held from the start: the whole fall still runs, 644 frames, and the
// scene returns at the hold's first test. The lines rest in their shades.
TEST_F(CreditsSceneTest, FallTakes644FramesEvenWithEscHeld) {
  runScene([&] { pc().keyboard.press(0x01, false); });
  EXPECT_EQ(framesTo(end_ns), 644u);
  EXPECT_EQ(videoNow(), expectedCredits());
  // A held Esc piles up repeats in the BIOS buffer; the scene empties it.
  EXPECT_EQ(head, tail);
}

// Without Esc: the fall, then 5 s of hold. The runs of unchanged frames are
// where one line has come to rest and the next starts, and where the empty
// lines 12 and 8 and the two-space line 5 take their 72, 48 and 30 steps.
TEST_F(CreditsSceneTest, EmptyLinesTakeTheirStepsThenTheHold) {
  runScene([&] {
    // Keys typed during the intro wait in the BIOS buffer.
    for (uint8_t scan : {0x1E, 0x30, 0x1C}) {
      pc().keyboard.press(scan, false);
      pc().keyboard.release(scan, false);
    }
  });
  EXPECT_EQ(head, tail) << "the keys typed before are discarded";
  EXPECT_EQ(videoNow(), expectedCredits());
  double hold = double(end_ns - machine::Vga::frameStartNs(machine::Vga::frameAt(start_ns) + 644)) / 1e9;
  EXPECT_GT(hold, 5.0);
  EXPECT_LT(hold, 5.07);

  std::vector<int> runs;
  int same = 1;
  for (size_t k = 1; k < hashes.size(); ++k) {
    if (hashes[k] == hashes[k - 1]) {
      ++same;
      continue;
    }
    if (same > 1) runs.push_back(same);
    same = 1;
  }
  // Lines 14 ... 1: a line at rest and the next one's first wait show the
  // same frame (2); an empty line adds its steps and its own last wait.
  const std::vector<int> want = {2, 1 + 73 + 1, 2, 2, 1 + 49 + 1, 2, 1 + 31 + 1, 2, 2, 2};
  EXPECT_EQ(runs, want);
  EXPECT_GT(same, 350) << "the hold shows the finished credits";
}

// The ramp: entry i gets the grey 63 - 64i/250, white at 1, black from 249
// on; entry 0 keeps the colour it had.
TEST_F(CreditsSceneTest, PaletteRampsFromWhiteToBlack) {
  runScene([&] { pc().keyboard.press(0x01, false); });
  const auto& dac = pc().vga.dac();
  EXPECT_EQ(dac[0], 1);
  EXPECT_EQ(dac[1], 2);
  EXPECT_EQ(dac[2], 3);
  for (int i = 1; i < 256; ++i) {
    int grey = std::max(0, 63 - (64 * i) / 250);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(dac[3 * i + c], grey) << "entry " << i;
  }
  EXPECT_EQ(dac[3 * 1], 63);
  EXPECT_EQ(dac[3 * 12], 60);   // line 1's top row
  EXPECT_EQ(dac[3 * 182], 17);  // line 14's bottom row
}

}  // namespace
