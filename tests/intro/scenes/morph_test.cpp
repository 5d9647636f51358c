// MorphScene (scene B): PlotDot and FadeUpStep on their own, the scene's
// first frame with Esc held, and one whole run watched frame by frame.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "intro/data/pictures.h"
#include "intro/scenes/morph.h"
#include "intro/scenes/scenes.h"
#include "tests/common/scene_test.h"

namespace {

using testing_pc::SceneTest;

constexpr uint32_t kSentinel = 0xEE;  // video memory past the 64000 bytes of the screen

class Morph : public SceneTest {
 protected:
  // The scene's globals as the program starts with them.
  void SetUp() override {
    for (int i = 0; i <= FigureSlots; ++i) {
      CurrentFigure[i] = TargetFigure[i] = FigurePoint{};
      DotX[i] = DotY[i] = 0;
    }
    FigureCount = 0;
    CentreX = 60;
    DriftStep = 1;
    AngleA = AngleB = AngleC = 0;
    FiguresLeft = 4;
    FadeLevel = 500;
  }
  std::vector<uint8_t> wholeSegment() { return {mem() + 0xA0000, mem() + 0xB0000}; }
};

// The centre column from entry on: up from 60 to 261, down to 59, up again.
std::vector<uint16_t> CentreColumns(size_t n) {
  std::vector<uint16_t> out{60};
  int x = 60, step = 1;
  while (out.size() < n) {
    x += step;
    if (x < 60 || x > 260) step = -step;
    out.push_back(uint16_t(x));
  }
  return out;
}

struct PlotCase {
  const char* what;
  uint16_t x, y, colour;
  bool shade;
  std::map<uint32_t, int> changed;  // video offset -> value (-1: ScreenBuffer's, -2: ScreenBuffer's + 6)
};

TEST_F(Morph, PlotDotRestoresFillsAndDarkensTwoByTwoBlocks) {
  const PlotCase cases[] = {
      {"colour 0 restores", 5, 7, 0, false, {{2245, -1}, {2246, -1}, {2565, -1}, {2566, -1}}},
      {"colour 0 restores whatever shade says", 5, 7, 0, true, {{2245, -1}, {2246, -1}, {2565, -1}, {2566, -1}}},
      {"shade darkens tile 12 to 18", 12, 0, 10, true, {{12, 18}, {13, 19}, {332, -2}, {333, -2}}},
      {"the colour's low byte", 5, 7, 0x1234, false, {{2245, 0x34}, {2246, 0x34}, {2565, 0x34}, {2566, 0x34}}},
      {"bottom-right block", 318, 198, 99, false, {{63678, 99}, {63679, 99}, {63998, 99}, {63999, 99}}},
      {"column 0 is never touched", 0, 7, 10, false, {}},
      {"nor column 320 on", 320, 7, 10, false, {}},
      {"nor a wrapped negative column", 65535, 7, 10, false, {}},
      {"a shadow on row 199 keeps to the screen", 100, 199, 10, true, {{63780, -2}, {63781, -2}}},
      {"a shadow below the screen draws nothing", 100, 205, 10, true, {}},
      {"its erasure restores nothing", 100, 209, 0, true, {}},
  };
  std::vector<std::vector<uint8_t>> before, after;
  run([&] {
    SetMode(0x13);
    ScreenBuffer = rtl::GetMem(64000);
    ScreenBufferSeg = ScreenBuffer.seg;
    ScreenBufferOfs = ScreenBuffer.ofs;
    for (uint16_t o = 0; o < 64000; ++o) pc::poke(ScreenBuffer, o, uint8_t(o % 251));
    for (const auto& c : cases) {
      rtl::FillChar(machine::FarPtr{0xA000, 0}, 64000, 200);
      for (uint32_t o = 64000; o < 65536; ++o) pc::poke(0xA000, uint16_t(o), kSentinel);
      before.push_back(wholeSegment());
      PlotDot(c.x, c.y, c.colour, c.shade);
      after.push_back(wholeSegment());
    }
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> expect = before[i];
    for (auto [ofs, value] : c.changed)
      expect[ofs] = uint8_t(value == -1 ? ofs % 251 : value == -2 ? ofs % 251 + 6 : value);
    for (uint32_t o = 0; o < expect.size(); ++o)
      if (after[i][o] != expect[o]) {
        ADD_FAILURE() << "first difference at video offset " << o << ": " << int(after[i][o]) << " instead of "
                      << int(expect[o]);
        break;
      }
  }
}

TEST_F(Morph, FadeUpStepRaisesTheDarkestComponentsFirstToWhite) {
  std::vector<int16_t> returned;
  std::vector<uint8_t> after_level_10, after_all, dac;
  run([&] {
    InitPictures();
    for (uint16_t i = 0; i < 769; ++i) pc::poke(PaletteBuffer, i, uint8_t(i % 64));
    SetColor(255, 1, 2, 3);
    for (int16_t level = 0; level < 64; ++level) {
      returned.push_back(FadeUpStep(level));
      if (level == 10)
        for (uint16_t i = 0; i < 769; ++i) after_level_10.push_back(pc::peek(PaletteBuffer, i));
    }
    for (uint16_t i = 0; i < 769; ++i) after_all.push_back(pc::peek(PaletteBuffer, i));
    pc::out(0x3C7, 0);
    for (int i = 0; i < 768; ++i) dac.push_back(pc::in(0x3C9));
  });
  ASSERT_EQ(returned.size(), 64u);
  for (int16_t level = 0; level < 64; ++level) EXPECT_EQ(returned[level], level + 1);
  EXPECT_EQ(after_level_10[5], 10);   // 5 rose to the level
  EXPECT_EQ(after_level_10[40], 40);  // 40 was above it
  EXPECT_EQ(after_all, std::vector<uint8_t>(769, 63)) << "the spare byte included";
  EXPECT_EQ(std::vector<uint8_t>(dac.begin(), dac.begin() + 765), std::vector<uint8_t>(765, 63));
  EXPECT_EQ(std::vector<uint8_t>(dac.begin() + 765, dac.end()), (std::vector<uint8_t>{1, 2, 3}))
      << "entry 255 is never loaded";
}

// With Esc down from the start the scene draws the floor, runs one frame of
// sphere dots and shadows and returns. In that first frame every erasure is
// at column 0 and does nothing, so every dot and shadow drawn stays.
TEST_F(Morph, EscHeldRunsExactlyOneFrame) {
  run([&] {
    Prepare(0);
    holdEsc();
    MorphScene();
  });
  EXPECT_EQ(AngleA, 1);
  EXPECT_EQ(AngleC, 2);
  EXPECT_EQ(CentreX, 61);
  EXPECT_EQ(FiguresLeft, 4);
  EXPECT_EQ(FadeLevel, 500);
  ASSERT_EQ(FigureCount, 231);

  std::vector<bool> covered(64000, false);
  auto cover = [&](int x, int y) {
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
        if (y + dy < 200) covered[(y + dy) * 320 + x + dx] = true;
  };
  int dots = 0, shadows = 0;
  for (int i = 1; i <= FigureCount; ++i) {
    int x = DotX[i], y = DotY[i];
    if (x < 1 || x > 318) continue;  // column 0 is never drawn
    if (y >= 0 && y <= 198) {
      ++dots;
      cover(x, y);
      uint8_t v = video(y * 320 + x);
      EXPECT_NE(v, buffer(y * 320 + x)) << "dot " << i << " was taken off";
      EXPECT_TRUE(v >= 22 && v <= 122) << "dot " << i << " colour " << int(v);
    }
    if (y >= -100 && y <= 198) {
      ++shadows;
      int row = 160 + (y >> 2);
      cover(x, row);
      uint32_t o = row * 320 + x;
      EXPECT_EQ(video(o), uint8_t(buffer(o) + 6)) << "shadow " << i;
    }
  }
  EXPECT_GT(dots, 200);
  EXPECT_GT(shadows, 200);
  int stray = 0;
  for (uint32_t o = 0; o < 64000; ++o)
    if (!covered[o] && video(o) != buffer(o)) ++stray;
  EXPECT_EQ(stray, 0) << "pixels changed outside every dot and shadow block";
}

struct FrameNote {
  double t;
  uint16_t centre;
  uint8_t figures_left;
  int16_t fade;
};

// One whole run, watched at every frame: the drift of the centre, the four
// figure changes 6 s apart, the fade 7 s after the last, the fade's end
// leaving PaletteBuffer and the DAC white, and nothing written below the
// screen or into ScreenBuffer.
TEST_F(Morph, AWholeRunChangesFourTimesAndFadesToWhite) {
  std::vector<FrameNote> notes;
  bool in_scene = false;
  host.on_frame = [&](const machine::Frame&) {
    if (in_scene) notes.push_back({pc().seconds(), CentreX, FiguresLeft, FadeLevel});
  };
  double start = 0, end = 0;
  std::vector<uint8_t> dac, floor, buffer_after;
  run([&] {
    Prepare(0);
    for (uint32_t o = 64000; o < 65536; ++o) pc::poke(0xA000, uint16_t(o), kSentinel);
    start = machine::g_machine->seconds();
    in_scene = true;
    MorphScene();
    in_scene = false;
    end = machine::g_machine->seconds();
    pc::out(0x3C7, 0);
    for (int i = 0; i < 765; ++i) dac.push_back(pc::in(0x3C9));
    for (uint16_t o = 0; o < 64000; ++o) buffer_after.push_back(pc::peek(ScreenBuffer, o));
    machine::FarPtr scratch = rtl::GetMem(64000);
    DecodeVGP(FloorPicture, FloorPictureSize, scratch, 0, 0, machine::FarPtr{});
    for (uint16_t o = 0; o < 64000; ++o) floor.push_back(pc::peek(scratch, o));
  });
  ASSERT_GT(notes.size(), 2000u);

  // The centre column, one step a frame (a frame that overran shows a value twice).
  std::vector<uint16_t> centres;
  for (const auto& n : notes)
    if (centres.empty() || centres.back() != n.centre) centres.push_back(n.centre);
  EXPECT_EQ(centres, CentreColumns(centres.size()));
  EXPECT_NE(std::find(centres.begin(), centres.end(), 261), centres.end());
  EXPECT_NE(std::find(centres.begin(), centres.end(), 59), centres.end());

  // The figure changes, and the fade.
  std::vector<double> changes;
  double fade_start = -1;
  for (size_t i = 1; i < notes.size(); ++i) {
    if (notes[i].figures_left != notes[i - 1].figures_left) changes.push_back(notes[i].t);
    if (fade_start < 0 && notes[i].fade < 500) fade_start = notes[i].t;
  }
  ASSERT_EQ(changes.size(), 4u);
  double last = start;
  for (double t : changes) {
    EXPECT_GT(t - last, 6.0);
    EXPECT_LT(t - last, 6.0 + 0.15);
    last = t;
  }
  ASSERT_GT(fade_start, 0);
  EXPECT_GT(fade_start - changes.back(), 7.0);
  EXPECT_LT(fade_start - changes.back(), 7.0 + 0.15);
  double frame_s = 1 / 70.086;
  EXPECT_GT(end - fade_start, 62 * frame_s);
  EXPECT_LT(end - fade_start, 66 * frame_s);
  EXPECT_EQ(FadeLevel, 64);
  EXPECT_GT(end - start, 31.0);
  EXPECT_LT(end - start, 33.0);

  for (uint32_t i = 0; i < 769; ++i) ASSERT_EQ(palette(i), 63) << "PaletteBuffer byte " << i;
  EXPECT_EQ(dac, std::vector<uint8_t>(765, 63));
  EXPECT_EQ(buffer_after, floor) << "ScreenBuffer keeps the floor";
  for (uint32_t o = 64000; o < 65536; ++o) ASSERT_EQ(video(o), kSentinel) << "written below the screen at " << o;
}

}  // namespace
