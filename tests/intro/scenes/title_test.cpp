// TitleScene: the slide (one copy of half the screen per retrace, offsets
// 32000 down to 320), the picture's place during and after it, the hold, Esc,
// the block's release, the generator's seed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intro/data/pictures.h"
#include "intro/scenes/scenes.h"
#include "intro/scenes/title.h"
#include "intro/support/clock.h"
#include "runtime/rtl.h"
#include "tests/common/scene_test.h"
#include "vgp_codec.h"

namespace {

class TitleSceneTest : public testing_pc::SceneTest {};

constexpr int kPictureX = 27, kPictureY = 47;

// What row b of TitleBuffer holds after the decode: the picture on zeros.
class TitleRows {
 public:
  TitleRows() : picture_(vgp::decode(std::vector<uint8_t>(TitlePicture, TitlePicture + TitlePictureSize))) {}
  uint8_t at(int x, int b) const {
    if (b < kPictureY || b >= kPictureY + picture_.height) return 0;
    if (x < kPictureX || x >= kPictureX + picture_.width) return 0;
    return picture_.pixels[(b - kPictureY) * picture_.width + (x - kPictureX)];
  }
  const vgp::IndexedPicture& picture() const { return picture_; }

 private:
  vgp::IndexedPicture picture_;
};

// Where the first screen row differs from `first_row` being the block row
// shown on screen row 0 (rows 0-99; rows 100-199 must stay 0), as "x,y"; ""
// when the whole screen matches. Column 0 is skipped when `skip_column_0`.
std::string mismatch(const TitleRows& rows, const uint8_t* screen, int first_row, bool skip_column_0) {
  for (int y = 0; y < 200; ++y)
    for (int x = skip_column_0 ? 1 : 0; x < 320; ++x) {
      uint8_t want = y < 100 ? rows.at(x, first_row + y) : 0;
      if (screen[y * 320 + x] != want) return std::to_string(x) + "," + std::to_string(y);
    }
  return "";
}

bool isGetMem(const std::string& e) { return e.find("\"event\":\"getmem\"") != std::string::npos; }
bool hasSize64000(const std::string& e) { return e.find("\"size\":64000") != std::string::npos; }

// With Esc held from the start: the slide runs in full, one complete copy
// shown per display frame, and the hold ends at its first test. Column 0 of
// the block (never part of the picture) is marked with row number + 1 as
// soon as the picture is in, so each frame tells which offset it shows.
TEST_F(TitleSceneTest, SlideShowsOffsets32000DownTo320OnePerFrame) {
  const TitleRows rows;
  bool block_seen = false, marked = false;
  host.on_log = [&](const std::string& e) {
    if (!isGetMem(e)) return;
    if (hasSize64000(e)) {
      block_seen = true;
    } else if (block_seen && !marked) {
      // The next block asked for is the picture's: TitleBuffer is cleared by now.
      for (int b = 0; b < 200; ++b) linear(TitleBuffer)[b * 320] = uint8_t(b + 1);
      marked = true;
    }
  };
  struct Shown {
    uint64_t index;
    machine::ns_t time_ns;
    int first_row;  // block row on screen row 0, -1 for a frame taken mid-copy or before
  };
  std::vector<Shown> shown;
  std::vector<std::string> wrong;
  host.on_frame = [&](const machine::Frame& f) {
    if (!marked || f.mode != machine::VideoMode::Graphics320x200) return;
    int top = f.pixels[0] - 1, bottom = f.pixels[99 * 320] - 1;
    int first = (top >= 0 && bottom == top + 99) ? top : -1;
    shown.push_back({f.index, f.time_ns, first});
    if (first >= 0) {
      std::string at = mismatch(rows, f.pixels.data(), first, true);
      if (!at.empty()) wrong.push_back("frame " + std::to_string(f.index) + " at " + at);
      if (first == 70) shot(f, "title_sliding");
    }
  };
  machine::ns_t end_ns = 0;
  run([&] {
    holdEsc();
    TitleScene();
    end_ns = machine::g_machine->clock.now_ns();
  });
  ASSERT_TRUE(marked);
  EXPECT_TRUE(wrong.empty()) << wrong.front();

  // The complete copies, in the order shown: block rows 100, 99, ..., 1
  // (offsets 32000 ... 320), each in exactly one frame, frames back to back.
  std::vector<Shown> complete;
  for (const Shown& s : shown)
    if (s.first_row >= 0) complete.push_back(s);
  ASSERT_EQ(complete.size(), 100u);
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(complete[k].first_row, 100 - k) << "step " << k;
    EXPECT_EQ(complete[k].index, complete[0].index + k) << "step " << k;
  }
  // Esc held: no hold; the scene returns right after the last retrace wait.
  EXPECT_EQ(shown.back().index, complete.back().index);
  EXPECT_LT(end_ns - complete.back().time_ns, 1'000'000u);
}

// Without Esc: the picture rests at screen rows 46-95, columns 27-277, in its
// own colours; the hold lasts until the clock reads more than 3.0 s; the
// block goes back to the heap; the generator is seeded from the time of day.
TEST_F(TitleSceneTest, HoldsThreeSecondsAndReleasesItsBlock) {
  const TitleRows rows;
  std::vector<uint8_t> final_frame;
  machine::ns_t rest_ns = 0;
  std::vector<std::string> wrong;
  host.on_frame = [&](const machine::Frame& f) {
    if (f.mode != machine::VideoMode::Graphics320x200) return;
    // Every frame of the slide: nothing left of column 27 or right of 277.
    for (int y = 0; y < 200; ++y)
      for (int x : {0, 26, 278, 319})
        if (f.pixels[y * 320 + x] != 0) wrong.push_back(std::to_string(x) + "," + std::to_string(y));
    if (rest_ns == 0 && mismatch(rows, f.pixels.data(), 1, false).empty()) {
      rest_ns = f.time_ns;
      final_frame.assign(f.pixels.begin(), f.pixels.end());
      shot(f, "title_rest");
    }
  };
  uint32_t free_before = 0, free_after = 0, seed = 0;
  double held_s = 0;
  machine::ns_t end_ns = 0;
  run([&] {
    free_before = machine::g_machine->memory.freeBytes();
    rtl::RandSeed = 0;
    TitleScene();
    end_ns = machine::g_machine->clock.now_ns();
    held_s = ElapsedTime();
    seed = rtl::RandSeed;
    free_after = machine::g_machine->memory.freeBytes();
  });
  EXPECT_TRUE(wrong.empty()) << wrong.front();
  ASSERT_NE(rest_ns, 0u) << "the picture never came to rest at rows 46-95";
  EXPECT_EQ(mismatch(rows, &final_frame[0], 1, false), "");
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(video(y * 320 + x), final_frame[y * 320 + x]) << x << "," << y;

  // The palette of the picture in DAC entries 0-254.
  const auto& dac = pc().vga.dac();
  for (int i = 0; i < 255; ++i) {
    const vgp::Rgb6& c = rows.picture().palette[i];
    ASSERT_EQ(dac[3 * i], c.r) << i;
    ASSERT_EQ(dac[3 * i + 1], c.g) << i;
    ASSERT_EQ(dac[3 * i + 2], c.b) << i;
  }

  // The hold: by the clock, over 3.0 s and within a tick of it; in virtual
  // time, 3 s after the picture came to rest, give or take a tick.
  EXPECT_GT(held_s, 3.0);
  EXPECT_LE(held_s, 3.07);
  double hold_s = double(end_ns - rest_ns) / 1e9;
  EXPECT_GT(hold_s, 2.94);
  EXPECT_LT(hold_s, 3.07);

  EXPECT_EQ(free_after, free_before);
  auto blocks = host.eventsWith("\"size\":64000");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_NE(blocks[0].find("getmem"), std::string::npos);
  EXPECT_NE(blocks[1].find("freemem"), std::string::npos);
  EXPECT_EQ(blocks[0].substr(blocks[0].find("\"seg\"")), blocks[1].substr(blocks[1].find("\"seg\"")));

  // Seeded from int 21h 2Ch at 12:00:0x: CX = 0C00h in the high word.
  EXPECT_EQ(seed >> 16, 0x0C00u);
  EXPECT_LT((seed >> 8) & 0xFF, 2u);  // the seconds: the scene seeds within its first second
}

// A block that the heap cannot give ends the program in order: text mode,
// one line naming the block, exit code 0.
TEST(TitleFireOutOfMemory, EachSceneEndsInOrderWithoutItsBlock) {
  struct Case {
    void (*scene)();
    const char* line;
  } cases[] = {{TitleScene, "Not enough memory for TitleBuffer (64000 bytes)."},
               {FireScene, "Not enough memory for FireBuffer (64000 bytes)."}};
  for (const Case& c : cases) {
    machine::MachineConfig config;
    config.heap_end_seg = machine::Memory::kHeapStartSeg + 60000 / 16;
    testing_pc::RecordingHost host;
    machine::Machine m(config, &host);
    bool returned = false;
    uint8_t code = runtime::runProgram(m, [&] {
      c.scene();
      returned = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(returned);
    EXPECT_EQ(m.vga.mode(), machine::VideoMode::Text80x25);
    EXPECT_NE(host::textScreen(m, false).find(c.line), std::string::npos) << host::textScreen(m, false);
  }
}

}  // namespace
