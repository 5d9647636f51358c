// WhirlScene (scene E): its first frame with Esc held, and one whole run watched frame by frame: the whirl at its phase in every
// frame, the twenty text steps 1.5 s apart, what the scene leaves behind.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "intro/data/pictures.h"
#include "intro/data/whirltexts.h"
#include "intro/scenes/scenes.h"
#include "tests/common/scene_test.h"

namespace {

using testing_pc::SceneTest;

constexpr double kPi = 3.14159265358979323846;

// The column of row y's whirl pixel in the frame of phase `phase`.
uint16_t WhirlColumn(int phase, int y) {
  int a = (phase + 3 * y) % 360;
  double x = 160 + (100 - y / 2) * std::cos(a * kPi / 180);
  return uint16_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

class Whirl : public SceneTest {
 protected:
  // The expected frame: the background from ScreenBuffer as it is now, with
  // the whirl of `phase` where the background is 0.
  std::vector<uint8_t> expectedFrame(int phase) {
    std::vector<uint8_t> frame(64000);
    for (uint32_t o = 0; o < 64000; ++o) frame[o] = buffer(o);
    for (int y = 1; y <= 199; ++y) {
      uint32_t o = y * 320 + WhirlColumn(phase, y);
      if (frame[o] == 0) frame[o] = uint8_t(y + 31);
    }
    return frame;
  }
  // Whether the frame shows the whirl of `phase` over the background. In the
  // frame of a text step the whirl was drawn before the old line was erased,
  // so on the text rows a whirl pixel may be missing where that line was.
  bool shows(const machine::Frame& f, int phase) {
    if (f.mode != machine::VideoMode::Graphics320x200) return false;
    std::vector<uint8_t> want = expectedFrame(phase);
    for (uint32_t o = 0; o < 64000; ++o) {
      if (f.pixels[o] == want[o]) continue;
      uint32_t y = o / 320;
      bool withheld = y >= 110 && y <= 117 && f.pixels[o] == 0 && want[o] == y + 31;
      if (!withheld) return false;
    }
    return true;
  }
  // The pixels of colour 120 in rows 110-117, as a text line leaves them.
  static std::vector<bool> textMask(const uint8_t* pixels) {
    std::vector<bool> mask(8 * 320);
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < 320; ++x) mask[r * 320 + x] = pixels[(110 + r) * 320 + x] == 120;
    return mask;
  }
  // The same for line `line` of WhirlTexts drawn alone, from the ROM font.
  std::vector<bool> lineMask(int line) {
    std::vector<bool> mask(8 * 320);
    std::string_view text = WhirlTexts[line];
    int x0 = 180 - 5 * int(text.size());
    for (size_t k = 0; k < text.size(); ++k)
      for (int r = 0; r < 8; ++r) {
        uint8_t bits = glyphRow(uint8_t(text[k]), r);
        for (int b = 0; b < 8; ++b)
          if (bits & (0x80 >> b)) mask[r * 320 + x0 + 8 * k + b] = true;
      }
    return mask;
  }
};

// Esc down from the start: the flash, the logo and one frame of the whirl,
// then a black screen; no text.
TEST_F(Whirl, EscHeldShowsOneFrameOfTheWhirl) {
  host.keep_frames = true;
  size_t events_before = 0;
  run([&] {
    Prepare(0xAB);  // ScreenBuffer comes uncleared
    holdEsc();
    events_before = host.events.size();
    host.kept.clear();
    WhirlScene();
  });
  int palette_loads = 0;
  for (size_t i = events_before; i < host.events.size(); ++i)
    if (host.events[i].find("\"event\":\"palette\"") != std::string::npos) ++palette_loads;
  EXPECT_EQ(palette_loads, 64 + 1) << "the flash's 64 loads and the logo's";

  int whirl_frames = 0;
  for (const auto& f : host.kept)
    if (shows(f, 258)) ++whirl_frames;
  EXPECT_EQ(whirl_frames, 1) << "the first frame's whirl, phase 258";
  EXPECT_EQ(WhirlColumn(258, 1), 144);  // 261 degrees
  EXPECT_EQ(WhirlColumn(258, 199), 159);  // 135 degrees, one column left of 160

  for (uint32_t o = 0; o < 64000; ++o) ASSERT_EQ(video(o), 0) << "the screen is left black";
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      uint8_t v = buffer(y * 320 + x);
      if (x > 90 || y > 72) ASSERT_EQ(v, 0) << "ScreenBuffer outside the logo at " << x << "," << y;
      else ASSERT_TRUE(v == 0 || (v >= 16 && v <= 30)) << "logo colour " << int(v);
    }
  for (uint32_t i = 0; i < 769; ++i) ASSERT_EQ(palette(i), LogoPicture[15 + i]) << "PaletteBuffer byte " << i;

  ASSERT_FALSE(host.kept.empty());
  const auto& dac = host.kept.back().dac;
  for (int i = 0; i <= 30; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dac[i * 3 + c], LogoPicture[15 + i * 3 + c]) << "entry " << i;
  for (int i = 31; i <= 255; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dac[i * 3 + c], ((i * 64) / 236) & 63) << "entry " << i;
  EXPECT_EQ(dac[32 * 3], 8);
  EXPECT_EQ(dac[230 * 3], 62);
  EXPECT_EQ(dac[255 * 3], 5) << "69 kept as its low six bits";
}

// One whole run. Every frame must show the whirl at a phase 3 degrees on from
// the last one shown (or 6, or the same again, where a frame's work overran a
// retrace), over the background of the moment; the text line at row 110 changes every 1.5 s
// through lines 1 to 20.
TEST_F(Whirl, AWholeRunTurnsTheWhirlAndStepsThroughTheText) {
  bool in_scene = false;
  int next_phase = 258, matched = 0, unmatched = 0;
  bool saw_row1_at_260 = false;
  struct Shown {
    double t;
    int line;
  };
  std::vector<Shown> shown;
  std::vector<std::vector<bool>> masks;
  host.on_frame = [&](const machine::Frame& f) {
    if (!in_scene || f.mode != machine::VideoMode::Graphics320x200) return;
    if (masks.empty())
      for (int line = 0; line <= WhirlTextCount; ++line)
        masks.push_back(line == 0 ? std::vector<bool>(8 * 320) : lineMask(line));
    bool hit = false;
    for (int skip : {0, 3, -3}) {
      int phase = (next_phase + skip + 360) % 360;
      if (shows(f, phase)) {
        if (phase == 357) saw_row1_at_260 = f.pixels[1 * 320 + 260] == 32;
        next_phase = (phase + 3) % 360;
        hit = true;
        break;
      }
    }
    hit ? ++matched : ++unmatched;
    if (!hit) return;  // the flash, the logo's frames, the black end
    std::vector<bool> mask = textMask(f.pixels.data());
    int line = -1;
    for (int k = 0; k <= WhirlTextCount; ++k)
      if (mask == masks[k]) line = k == 4 || k == 20 ? 0 : k;  // the blank lines show nothing
    ASSERT_NE(line, -1) << "row 110 shows no single line at " << pc().seconds();
    if (shown.empty() || shown.back().line != line) shown.push_back({pc().seconds(), line});
  };
  double start = 0, end = 0;
  run([&] {
    Prepare(0x5A);
    start = machine::g_machine->seconds();
    in_scene = true;
    WhirlScene();
    in_scene = false;
    end = machine::g_machine->seconds();
  });
  EXPECT_GT(matched, 2100);
  EXPECT_LT(unmatched, 10);
  EXPECT_TRUE(saw_row1_at_260) << "row 1 at 0 degrees lies on column 260";

  // none, 1, 2, 3, none (4), 5, ..., 19, none (20).
  std::vector<int> lines, want_lines{0};
  for (const auto& s : shown) lines.push_back(s.line);
  for (int k = 1; k <= WhirlTextCount; ++k) want_lines.push_back(k == 4 || k == 20 ? 0 : k);
  ASSERT_EQ(lines, want_lines);
  for (size_t i = 2; i < shown.size(); ++i) {
    double step = shown[i].t - shown[i - 1].t;
    EXPECT_GT(step, 1.5) << "step " << i;
    EXPECT_LT(step, 1.5 + 0.1) << "step " << i;
  }
  EXPECT_GT(shown[1].t - start, 1.5);
  EXPECT_LT(shown[1].t - start, 1.5 + 0.2);
  // The 21st step draws nothing and ends the scene.
  EXPECT_GT(end - shown.back().t, 1.5);
  EXPECT_LT(end - shown.back().t, 1.5 + 0.1);

  for (uint32_t o = 0; o < 64000; ++o) ASSERT_EQ(video(o), 0) << "the screen is left black";
  for (uint32_t o = 0; o < 64000; ++o) ASSERT_NE(buffer(o), 120) << "text left in ScreenBuffer";
}

}  // namespace
