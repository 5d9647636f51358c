// The picture decoder on the machine: the four embedded pictures decode like
// their sources, and damaged pictures never reach outside their destination.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/program_test.h"
#include "intro/data/pictures.h"
#include "intro/support/vgp.h"
#include "runtime/rtl.h"
#include "vgp_codec.h"

namespace {

using testing_pc::ProgramTest;

constexpr uint8_t kUntouched = 0xEE;
constexpr uint16_t kGuardBytes = 4096;
// What DAC entry 255 holds before each decode; no palette load may change it.
constexpr uint8_t kEntry255[3] = {1, 2, 3};

struct Outcome {
  std::vector<uint8_t> surface;  // the 320 x 200 destination
  std::vector<uint8_t> guard;    // the heap bytes right after it
  std::vector<uint8_t> palette;  // the caller's 769-byte palette array
  std::array<uint8_t, 768> dac{};
  std::array<uint8_t, 768> dacBefore{};
  uint32_t freeBefore = 0, freeAfter = 0;
  size_t getmems = 0;
};

class VgpDecoder : public ProgramTest {
 protected:
  // Decodes the picture at (x, y) into a 64000-byte block whose bytes, and
  // those of the heap after it, start as kUntouched.
  Outcome decode(const std::vector<uint8_t>& picture, uint16_t x, uint16_t y) {
    Outcome o;
    machine::FarPtr surface, guard, palette;
    run([&] {
      pc::Regs r;
      r.ax = 0x13;
      pc::intr(0x10, r);
      pc::out(0x3C8, 255);
      for (uint8_t c : kEntry255) pc::out(0x3C9, c);
      surface = rtl::GetMem(64000);
      guard = rtl::GetMem(kGuardBytes);
      palette = rtl::GetMem(769);
      rtl::FillChar(surface, 64000, kUntouched);
      rtl::FillChar(guard, kGuardBytes, kUntouched);
      rtl::FillChar(palette, 769, kUntouched);
      // Leave the heap where the decode block will come from dirty.
      machine::FarPtr dirty = rtl::GetMem(65535);
      ASSERT_FALSE(dirty.isNull());
      rtl::FillChar(dirty, 65535, 0x77);
      rtl::FreeMem(dirty, 65535);
      o.dacBefore = pc().vga.dac();
      o.freeBefore = pc().memory.freeBytes();
      host.events.clear();
      DecodeVGP(picture.data(), uint32_t(picture.size()), surface, x, y, palette);
      o.freeAfter = pc().memory.freeBytes();
      rtl::FreeMem(palette, 769);
      rtl::FreeMem(guard, kGuardBytes);
      rtl::FreeMem(surface, 64000);
    });
    EXPECT_EQ(guard.linear(), surface.linear() + 64000) << "the guard must follow the surface";
    o.surface = bytes(surface, 64000);
    o.guard = bytes(guard, kGuardBytes);
    o.palette = bytes(palette, 769);
    o.dac = pc().vga.dac();
    o.getmems = host.eventsWith("getmem").size();
    return o;
  }
  std::vector<uint8_t> bytes(machine::FarPtr p, uint32_t n) {
    const uint8_t* m = pc().memory.data() + p.linear();
    return {m, m + n};
  }
};

// Every byte of the surface: pixel (x, y) of `source` inside the rectangle
// the picture covers at (px, py), clipped to 320 x 200; kUntouched elsewhere.
void expectPlaced(const Outcome& o, const vgp::IndexedPicture& source, int px, int py) {
  int wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int sx = x - px, sy = y - py;
      bool inside = sx >= 0 && sy >= 0 && sx < source.width && sy < source.height;
      uint8_t want = inside ? source.pixels[sy * source.width + sx] : kUntouched;
      if (o.surface[y * 320 + x] != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(o.surface[y * 320 + x])
                      << ", want " << int(want);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(o.guard, std::vector<uint8_t>(kGuardBytes, kUntouched)) << "written past the surface";
  EXPECT_EQ(o.freeAfter, o.freeBefore) << "the decode block was not released";
}

std::vector<uint8_t> embedded(const uint8_t* data, uint32_t size) { return {data, data + size}; }

TEST_F(VgpDecoder, EmbeddedPicturesMatchTheirSources) {
  struct Case {
    const char* file;
    std::vector<uint8_t> picture;
    uint16_t x, y;
  };
  const Case cases[] = {
      {"floor.png", embedded(FloorPicture, FloorPictureSize), 0, 0},
      {"logo.png", embedded(LogoPicture, LogoPictureSize), 0, 0},
      {"title.png", embedded(TitlePicture, TitlePictureSize), 27, 47},
      {"lens.png", embedded(LensPicture, LensPictureSize), 60, 47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    vgp::IndexedPicture source = vgp::readIndexedPng(std::string(PICTURES_DIR) + "/" + c.file);
    Outcome o = decode(c.picture, c.x, c.y);
    expectPlaced(o, source, c.x, c.y);
    for (int e = 0; e < 255; ++e) {
      EXPECT_EQ(o.dac[3 * e], source.palette[e].r) << "entry " << e;
      EXPECT_EQ(o.dac[3 * e + 1], source.palette[e].g) << "entry " << e;
      EXPECT_EQ(o.dac[3 * e + 2], source.palette[e].b) << "entry " << e;
    }
    EXPECT_EQ(o.dac[765], kEntry255[0]);
    EXPECT_EQ(o.dac[766], kEntry255[1]);
    EXPECT_EQ(o.dac[767], kEntry255[2]);
    // The palette array takes 769 bytes from offset 15: the triples, (0, 100,
    // 0) as the 256th, and the first byte of the pixel data.
    EXPECT_EQ(o.palette, std::vector<uint8_t>(c.picture.begin() + 15, c.picture.begin() + 784));
    EXPECT_EQ(o.palette[766], 100);
  }
}

// The main module's form: top-left pixel at seg:ofs, palette into PaletteBuffer.
TEST_F(VgpDecoder, MainModuleFormFillsPaletteBuffer) {
  machine::FarPtr block;
  run([&] {
    InitPictures();
    block = rtl::GetMem(64000);
    rtl::FillChar(block, 64000, kUntouched);
    ShowVGP(LogoPicture, LogoPictureSize, block.seg, uint16_t(block.ofs + 5 * 320 + 7));
  });
  vgp::IndexedPicture source = vgp::readIndexedPng(std::string(PICTURES_DIR) + "/logo.png");
  Outcome o;
  o.surface = bytes(block, 64000);
  o.guard.assign(kGuardBytes, kUntouched);
  expectPlaced(o, source, 7, 5);
  EXPECT_EQ(bytes(PaletteBuffer, 769), std::vector<uint8_t>(LogoPicture + 15, LogoPicture + 784));
}

// With no palette array of the caller's, the palette goes through one that
// lives only during the call; nothing stays allocated.
TEST_F(VgpDecoder, NullPaletteArrayStillLoadsTheDac) {
  uint32_t before = 0, after = 0;
  run([&] {
    before = pc().memory.freeBytes();
    DecodeVGP(TitlePicture, TitlePictureSize, machine::FarPtr{0xA000, 0}, 27, 47, machine::FarPtr{});
    after = pc().memory.freeBytes();
  });
  EXPECT_EQ(after, before);
  EXPECT_EQ(pc().vga.dac()[3 * 44], TitlePicture[15 + 3 * 44]);
  EXPECT_EQ(video(47 * 320 + 27 + 125), [] {
    vgp::IndexedPicture t = vgp::readIndexedPng(std::string(PICTURES_DIR) + "/title.png");
    return t.pixels[125];
  }());
}

// A 20 x 10 picture whose rows are run tokens of colours 2-11.
std::vector<uint8_t> striped(bool paletteFlag = true) {
  vgp::IndexedPicture p;
  p.width = 20;
  p.height = 10;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) p.pixels.push_back(uint8_t(2 + y));
  for (int e = 0; e < 256; ++e) p.palette[e] = {uint8_t(e % 64), uint8_t(63 - e % 64), 9};
  auto bytes = vgp::encode(p, 0x01, {vgp::EndRule::Kind::SinglePixel, 0, 1});
  bytes[8] = paletteFlag;
  return bytes;
}

vgp::IndexedPicture stripedRows(int rows) {
  vgp::IndexedPicture p;
  p.width = 20;
  p.height = 10;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) p.pixels.push_back(y < rows ? uint8_t(2 + y) : 0);
  return p;
}

TEST_F(VgpDecoder, TruncatedStreamLeavesTheRestZero) {
  struct Case { size_t tokenBytes; int rows; };
  for (Case c : {Case{0, 0}, {1, 0}, {2, 0}, {3, 1}, {16, 5}, {29, 9}, {30, 10}}) {
    SCOPED_TRACE(c.tokenBytes);
    std::vector<uint8_t> picture = striped();
    picture.resize(783 + c.tokenBytes);
    Outcome o = decode(picture, 100, 50);
    expectPlaced(o, stripedRows(c.rows), 100, 50);
    EXPECT_EQ(o.dac[3 * 7], 7) << "the palette is still loaded";
  }
}

TEST_F(VgpDecoder, DamagedHeadersDrawAndLoadNothing) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"magic byte 0", [](auto& p) { p[0] = 'W'; }},
      {"magic byte 1", [](auto& p) { p[1] = 'g'; }},
      {"magic byte 2", [](auto& p) { p[2] = 0; }},
      {"shorter than header and palette", [](auto& p) { p.resize(700); }},
      {"only half a header", [](auto& p) { p.resize(9); }},
      {"65535 x 65535", [](auto& p) { p[3] = p[4] = p[5] = p[6] = 0xFF; }},
      {"256 x 256", [](auto& p) { p[3] = p[5] = 0, p[4] = p[6] = 1; }},
      {"width 0", [](auto& p) { p[3] = p[4] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> picture = striped();
    c.damage(picture);
    Outcome o = decode(picture, 0, 0);
    EXPECT_EQ(o.surface, std::vector<uint8_t>(64000, kUntouched));
    EXPECT_EQ(o.guard, std::vector<uint8_t>(kGuardBytes, kUntouched));
    EXPECT_EQ(o.dac, o.dacBefore);
    EXPECT_EQ(o.palette, std::vector<uint8_t>(769, kUntouched));
    EXPECT_EQ(o.getmems, 0u);
  }
}

TEST_F(VgpDecoder, PaletteFlagZeroLeavesTheDacAlone) {
  Outcome o = decode(striped(false), 3, 4);
  expectPlaced(o, stripedRows(10), 3, 4);
  EXPECT_EQ(o.dac, o.dacBefore);
  EXPECT_EQ(o.palette, std::vector<uint8_t>(769, kUntouched));
}

// Pictures that do not fit are clipped at the right and bottom edges; rows
// of 260 equal pixels come as a run of 256 (count 0) and a short one.
TEST_F(VgpDecoder, OversizePicturesAreClipped) {
  auto make = [](uint16_t w, uint16_t h) {
    vgp::IndexedPicture p;
    p.width = w;
    p.height = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.pixels.push_back(uint8_t(x < 260 ? 2 + (y / 16) % 10 : 12 + (x + y) % 7));
    return p;
  };
  struct Case { uint16_t w, h, x, y; };
  for (Case c : {Case{300, 210, 30, 10}, {330, 20, 0, 195}, {20, 20, 319, 199}, {20, 20, 400, 0},
                 {20, 20, 0, 250}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.x) +
                 ", " + std::to_string(c.y));
    vgp::IndexedPicture source = make(c.w, c.h);
    Outcome o = decode(vgp::encode(source, 0x01, {vgp::EndRule::Kind::SinglePixel, 0, 1}), c.x, c.y);
    expectPlaced(o, source, c.x, c.y);
  }
}

}  // namespace
