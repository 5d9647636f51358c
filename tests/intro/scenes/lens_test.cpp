// LensScene: the wipe, DrawLens's draw/restore symmetry, the bounce at one
// step per frame, the glide, the text, the circle, Esc and the block.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "intro/data/lens.h"
#include "intro/scenes/lens.h"
#include "intro/scenes/scenes.h"
#include "intro/support/screen.h"
#include "runtime/rtl.h"
#include "tests/common/scene_test.h"

namespace {

using testing_pc::Screen;

// A picture in which neighbouring pixels differ and none is 0.
uint8_t pattern(int x, int y) { return uint8_t((x * 7 + y * 3) % 255 + 1); }

// `buffer` with the lens drawn at (x, y), as the lens shows it.
Screen lensAt(const Screen& buffer, int x, int y) {
  Screen out = buffer;
  for (int i = 0; i < 43; ++i)
    for (int j = 1; j < 43; ++j)
      if (uint16_t e = LensTable[i][j])
        out[(y + j) * 320 + x + i] = buffer[(y + e / 43) * 320 + x + e % 43];
  return out;
}

struct Place {
  int x, y;
  bool operator==(const Place&) const = default;
};

// Where the frame shows the lens over `buffer` (rows 10-17, the text's, left
// out), {-1, -1} when it shows the bare picture, {-2, -2} when neither.
Place findLens(const Screen& frame, const Screen& buffer) {
  int left = 320, top = 200, right = -1, bottom = -1;
  for (int y = 0; y < 200; ++y) {
    if (y >= 10 && y <= 17) continue;
    for (int x = 0; x < 320; ++x)
      if (frame[y * 320 + x] != buffer[y * 320 + x]) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  }
  if (right < 0) return {-1, -1};
  for (int y = top - 4; y <= top - 1; ++y)
    for (int x = left - 3; x <= left; ++x) {
      if (right > x + 42 || bottom > y + 42) continue;
      Screen expect = lensAt(buffer, x, y);
      bool same = true;
      for (int j = 0; j < 43 && same; ++j)
        for (int i = 0; i < 43 && same; ++i) same = frame[(y + j) * 320 + x + i] == expect[(y + j) * 320 + x + i];
      if (same) return {x, y};
    }
  return {-2, -2};
}

class LensSceneTest : public testing_pc::SceneTest {
 protected:
  Screen bufferNow() {
    Screen s;
    for (int k = 0; k < 64000; ++k) s[k] = linear(LensBuffer)[k];
    return s;
  }
  // A LensBuffer as the scene has it, filled with `pattern`.
  void makeBuffer() {
    LensBuffer = rtl::GetMem(64000);
    LensBufferSeg = LensBuffer.seg;
    LensBufferOfs = LensBuffer.ofs;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) linear(LensBuffer)[y * 320 + x] = pattern(x, y);
  }
};

// Every pixel arrives; even columns fill from the top, odd ones from the
// bottom; the 400 pauses of 1 ms make it last just over 0.4 s.
TEST_F(LensSceneTest, WipeInCopiesTheBlockInInterleavedColumns) {
  std::vector<Screen> frames;
  double seconds = 0;
  run([&] {
    SetMode(0x13);
    makeBuffer();
    host.on_frame = [&](const machine::Frame& f) { frames.push_back(f.pixels); };
    machine::ns_t start = now();
    WipeIn();
    seconds = double(now() - start) / 1e9;
    host.on_frame = nullptr;
  });
  EXPECT_EQ(videoNow(), bufferNow());
  EXPECT_GE(seconds, 0.4);
  EXPECT_LT(seconds, 0.42);

  // In each frame every even column has a run of rows from the top, every
  // odd one a run from the bottom, and nothing else; runs of one kind differ
  // by at most the one row whose copy the frame caught halfway.
  bool seen_halfway = false;
  for (const Screen& f : frames) {
    int shortest[2] = {200, 200}, longest[2] = {0, 0};
    for (int x = 0; x < 320; ++x) {
      auto pixel = [&](int r) { return f[(x % 2 == 0 ? r : 199 - r) * 320 + x]; };
      int have = 0;
      while (have < 200 && pixel(have) != 0) ++have;
      for (int r = have; r < 200; ++r) ASSERT_EQ(pixel(r), 0) << "column " << x << ", row step " << r;
      shortest[x % 2] = std::min(shortest[x % 2], have);
      longest[x % 2] = std::max(longest[x % 2], have);
    }
    for (int kind = 0; kind < 2; ++kind) EXPECT_LE(longest[kind] - shortest[kind], 1);
    EXPECT_LE(longest[0] - shortest[1], 1) << "both kinds advance together";
    EXPECT_LE(longest[1] - shortest[0], 1) << "both kinds advance together";
    seen_halfway = seen_halfway || (shortest[0] > 60 && shortest[0] < 140);
  }
  EXPECT_TRUE(seen_halfway);
}

// Drawing changes only the lens's points, each to the pixel its entry names;
// restoring at the same place gives back the picture, and restoring where no
// lens is changes nothing.
TEST_F(LensSceneTest, DrawAndRestoreAreSymmetric) {
  const Place places[] = {{60, 52}, {218, 112}, {142, 95}, {0, 0}, {277, 157}};
  for (Place p : places) {
    Screen drawn, restored, restored_again;
    run([&] {
      SetMode(0x13);
      makeBuffer();
      std::copy_n(linear(LensBuffer), 64000, pc().memory.data() + 0xA0000);
      DrawLens(int16_t(p.x), int16_t(p.y), kLensDraw);
      drawn = videoNow();
      DrawLens(int16_t(p.x), int16_t(p.y), kLensRestore);
      restored = videoNow();
      DrawLens(int16_t(p.x), int16_t(p.y), kLensRestore);
      restored_again = videoNow();
    });
    const Screen buffer = bufferNow();
    EXPECT_EQ(drawn, lensAt(buffer, p.x, p.y)) << p.x << ", " << p.y;
    // Row offset 0 of the window is never drawn, though its middle lies on the disc.
    for (int i = 0; i < 43; ++i) EXPECT_EQ(drawn[p.y * 320 + p.x + i], buffer[p.y * 320 + p.x + i]);
    int changed = 0;
    for (int k = 0; k < 64000; ++k) changed += drawn[k] != buffer[k];
    EXPECT_GT(changed, 1300) << "the lens changes almost every point it covers";
    EXPECT_EQ(restored, buffer);
    EXPECT_EQ(restored_again, buffer);
  }
}

// The whole scene, frame by frame.
TEST_F(LensSceneTest, BouncesGlidesAndCircles) {
  std::vector<Screen> frames;
  uint32_t free_before = 0, free_after = 0;
  run([&] {
    SetMode(0x13);
    free_before = pc().memory.freeBytes();
    host.on_frame = [&](const machine::Frame& f) {
      frames.push_back(f.pixels);
      if (frames.size() == 120) shot(f, "lens_bounce");
      if (frames.size() == 400) shot(f, "lens_bounce_late");
    };
    LensScene();
    host.on_frame = nullptr;
    free_after = pc().memory.freeBytes();
  });
  EXPECT_EQ(free_after, free_before) << "LensBuffer is released";
  const Screen buffer = bufferNow();  // the picture and the text, as the scene left them

  // The picture sits at (60, 47); the text is colour 15 at (30, 10), in the
  // block as on the screen.
  const char* text = "Uuuuhhh...that feels so goodie...";
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t want_text = 0;
      if (y >= 10 && y < 18 && x >= 30 && x < 30 + 8 * 33) {
        int k = (x - 30) / 8;
        if (glyphRow(uint8_t(text[k]), y - 10) & (0x80 >> ((x - 30) % 8))) want_text = 15;
      }
      bool in_picture = x >= 60 && x <= 262 && y >= 47 && y <= 153;
      if (!in_picture) {
        ASSERT_EQ(buffer[y * 320 + x], want_text) << x << ", " << y;
      }
    }

  // The lens's place in every frame after those that show the whole
  // picture, bare, at the end of the wipe. The glide does not wait for the
  // retrace, so a frame may catch it between restoring and drawing.
  size_t first = 0;
  while (first < frames.size() && !(findLens(frames[first], buffer) == Place{-1, -1})) ++first;
  while (first + 1 < frames.size() && findLens(frames[first + 1], buffer) == Place{-1, -1}) ++first;
  std::vector<Place> places;
  for (size_t k = first + 1; k < frames.size(); ++k) places.push_back(findLens(frames[k], buffer));
  ASSERT_GT(places.size(), 600u);
  const Place torn{-2, -2};

  // Bounce: one step per frame.
  const Place start[] = {{62, 52}, {64, 53}, {66, 54}, {68, 56}};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(places[k], start[k]) << "bounce step " << k + 1;
  // Every frame shows the next step of the ball's motion: down under
  // gravity, up again from row 112, two pixels a step sideways between
  // columns 60 and 218.
  size_t bounce = 0;
  for (int x = 60, y = 52, h = 2, v = 1; bounce < places.size(); ++bounce) {
    y += v / 2;
    if (y > 112) y = 112, v = -v;
    ++v;
    x += h;
    if (x > 218) h = -2, x = 218;
    if (x < 60) h = 2, x = 60;
    if (!(places[bounce] == Place{x, y})) break;
  }
  // 4.0 s (up to a clock tick more) at 70.086 frames a second.
  EXPECT_GE(bounce, 279u);
  EXPECT_LE(bounce, 286u);
  int first_floor = -1;
  for (size_t k = 0; k < bounce; ++k) {
    EXPECT_GE(places[k].x, 60);
    EXPECT_LE(places[k].x, 218);
    EXPECT_LE(places[k].y, 112);
    if (first_floor < 0 && places[k].y == 112) first_floor = int(k) + 1;
    if (first_floor > 0) {
      EXPECT_GE(places[k].y, 56) << "bounce step " << k + 1;
    }
  }
  EXPECT_EQ(first_floor, 16);

  // Glide: to (142, 95), several steps a frame.
  size_t rest = bounce;
  while (rest < places.size() && !(places[rest] == Place{142, 95})) ++rest;
  ASSERT_LT(rest, places.size());
  int glide_steps = std::max(std::abs(places[bounce - 1].x - 142), std::abs(places[bounce - 1].y - 95));
  EXPECT_LT(int(rest - bounce), std::max(2, glide_steps / 4));

  // Circle: 5 s around the resting point, a loop 10 pixels wide, 5 high.
  size_t circle = places.size() - rest - 1;
  EXPECT_GE(circle, 350u);
  EXPECT_LE(circle, 356u);
  int min_x = 999, max_x = -1, min_y = 999, max_y = -1;
  for (size_t k = rest + 1; k < places.size(); ++k) {
    ASSERT_FALSE(places[k] == torn) << "every circle step is whole in its frame";
    min_x = std::min(min_x, places[k].x), max_x = std::max(max_x, places[k].x);
    min_y = std::min(min_y, places[k].y), max_y = std::max(max_y, places[k].y);
  }
  EXPECT_GE(min_x, 138);
  EXPECT_LE(max_x, 148);
  EXPECT_GE(min_y, 95);
  EXPECT_LE(max_y, 100);
  EXPECT_GE(max_x - min_x, 8);
  EXPECT_GE(max_y - min_y, 4);

  // The text is on the screen from the circle on.
  for (int k = 0; k < 320 * 8; ++k) EXPECT_EQ(frames.back()[10 * 320 + k], buffer[10 * 320 + k]);
}

// Esc held from the start: the wipe runs in full, then one bounce frame, one
// glide step, the text, one circle step.
TEST_F(LensSceneTest, EscHeldCutsEveryPhaseToOneStep) {
  uint32_t free_before = 0, free_after = 0;
  double seconds = 0;
  run([&] {
    SetMode(0x13);
    free_before = pc().memory.freeBytes();
    pc().keyboard.press(0x01, false);
    machine::ns_t start = now();
    LensScene();
    seconds = double(now() - start) / 1e9;
    free_after = pc().memory.freeBytes();
  });
  EXPECT_EQ(free_after, free_before);
  // Bounce to (62, 52), glide to (63, 53), circle to (65, 53).
  EXPECT_EQ(videoNow(), lensAt(bufferNow(), 65, 53));
  EXPECT_GT(seconds, 0.4);
  EXPECT_LT(seconds, 0.5);
}

}  // namespace

namespace {

// With no 64000 bytes left on the heap the program ends in order: text mode,
// one line naming the block, exit code 0.
TEST_F(LensSceneTest, NoRoomForLensBufferEndsTheProgramInOrder) {
  config.heap_end_seg = machine::Memory::kHeapStartSeg + 0x0F00;  // 61440 bytes
  bool returned = false;
  uint8_t code = run([&] {
    SetMode(0x13);
    LensScene();
    returned = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(returned);
  EXPECT_EQ(pc().vga.mode(), machine::VideoMode::Text80x25);
  EXPECT_EQ(host::textScreen(pc(), false), "Not enough memory for LensBuffer (64000 bytes).\n");
}

}  // namespace
