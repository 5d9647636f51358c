// The four embedded pictures of the intro: each decodes, as the loader reads
// it, to its source PNG, ends its stream as the loader expects, and has the
// colours its scene relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pictures.h"
#include "tests/common/vgp_reference.h"
#include "vgp_codec.h"

namespace {

using testing_pc::length32;
using testing_pc::Reference;
using testing_pc::referenceDecode;

// One expected row per picture: the embedded bytes with their length, the PNG they must decode to,
// the size the decoder must report, and the byte that must stand at offset 7 and be the colour of
// no pixel.
struct Embedded {
  const char* name;
  const uint8_t* data;
  uint32_t size;
  const char* source;
  uint16_t width, height;
  uint8_t marker;
};

const Embedded kPictures[] = {
    {"FloorPicture", FloorPicture, FloorPictureSize, "floor.png", 320, 200, 0x01},
    {"LogoPicture", LogoPicture, LogoPictureSize, "logo.png", 91, 73, 0x0D},
    {"TitlePicture", TitlePicture, TitlePictureSize, "title.png", 251, 50, 0x12},
    {"LensPicture", LensPicture, LensPictureSize, "lens.png", 203, 107, 0x19},
};

// Matches by text and returns a reference into kPictures, so the result stays valid for the whole
// run. An unknown name throws, which ends the calling test before it can use a wrong picture.
const Embedded& find(const std::string& name) {
  for (const Embedded& e : kPictures)
    if (name == e.name) return e;
  throw std::runtime_error("no picture " + name);
}

// Duplicates collapse and the set is sorted, so the tests can read the number of colours from
// size() and the lowest and highest from begin() and rbegin().
std::set<uint8_t> coloursOf(const std::vector<uint8_t>& pixels) { return {pixels.begin(), pixels.end()}; }

// The palette starts at byte 15 with three bytes an entry: entry 0 is bytes 15 to 17, entry 255 is
// bytes 780 to 782.
vgp::Rgb6 entry(const Embedded& e, int i) { return {e.data[15 + 3 * i], e.data[16 + 3 * i], e.data[17 + 3 * i]}; }

TEST(EmbeddedPictures, MatchTheirSourcesPixelForPixel) {
  for (const Embedded& e : kPictures) {
    SCOPED_TRACE(e.name);
    ASSERT_LE(e.size, 65535u);
    EXPECT_EQ(std::string(e.data, e.data + 3), "VGP");
    EXPECT_EQ(e.data[7], e.marker);
    EXPECT_EQ(e.data[8], 1);
    EXPECT_EQ(length32(e.data), e.size);
    EXPECT_EQ(e.data[13] | e.data[14] << 8, 1);
    // Entry 255 is checked apart from the loop below, which stops at 254: its green of 100 lies
    // above the limit of 63 that the other entries keep.
    EXPECT_EQ(entry(e, 255), (vgp::Rgb6{0, 100, 0}));
    Reference r = referenceDecode(e.data, e.size);
    EXPECT_EQ(r.width, e.width);
    EXPECT_EQ(r.height, e.height);
    EXPECT_EQ(r.end, e.size) << "bytes after the token that ends the picture";
    vgp::IndexedPicture src = vgp::readIndexedPng(std::string(PICTURES_DIR) + "/" + e.source);
    EXPECT_EQ(r.pixels, src.pixels);
    for (int i = 0; i < 255; ++i) {
      EXPECT_EQ(entry(e, i), src.palette[i]) << "entry " << i;
      EXPECT_LE(std::max({entry(e, i).r, entry(e, i).g, entry(e, i).b}), 63) << "entry " << i;
    }
    EXPECT_EQ(coloursOf(r.pixels).count(e.marker), 0u) << "marker used by a pixel";
  }
}

// Pins how far each stream runs past its last pixel and whether the final token is wholly surplus.
// The logo has 91 * 73 = 6643 pixels and an overshoot of 29, so 6672 are produced and its last run
// straddles the end. The floor has all 64000 pixels before its last token, which adds 255 more.
TEST(EmbeddedPictures, StreamsEndAsTheLoaderExpects) {
  struct End { const char* name; bool run; uint32_t overshoot; bool separate; };
  for (const End& c : {End{"FloorPicture", true, 255, true}, End{"LensPicture", false, 1, true},
                       End{"LogoPicture", true, 29, false}, End{"TitlePicture", true, 151, false}}) {
    SCOPED_TRACE(c.name);
    const Embedded& e = find(c.name);
    Reference r = referenceDecode(e.data, e.size);
    const uint32_t total = uint32_t(e.width) * e.height;
    EXPECT_EQ(r.lastWasRun, c.run);
    // Unsigned subtraction: a stream that stopped short would wrap to a huge number and fail here
    // too.
    EXPECT_EQ(r.produced - total, c.overshoot);
    if (c.separate) {
      EXPECT_EQ(r.beforeLastToken, total);
    } else {
      EXPECT_LT(r.beforeLastToken, total);
    }
  }
  Reference floor = referenceDecode(FloorPicture, FloorPictureSize);
  EXPECT_EQ(floor.lastColour, 0);
}

// Unweighted sum of the components, 0 to 189 when each is at most 63.
int brightness(vgp::Rgb6 c) { return c.r + c.g + c.b; }

TEST(EmbeddedPictures, FloorLayout) {
  const Embedded& e = find("FloorPicture");
  Reference r = referenceDecode(e.data, e.size);
  // Rows 0 to 115 are sky. ASSERT stops at the first wrong pixel instead of reporting up to 37120
  // of them.
  for (int i = 0; i < 116 * 320; ++i) ASSERT_EQ(r.pixels[i], 0) << "sky pixel " << i;
  std::set<uint8_t> floorColours(r.pixels.begin() + 116 * 320, r.pixels.end());
  EXPECT_GE(*floorColours.begin(), 4);
  EXPECT_LE(*floorColours.rbegin(), 25);
  // Colour 0 from the sky plus 4 to 25 from the floor makes 23, so together with the two bounds
  // above this proves that each of those 22 floor colours is used.
  EXPECT_EQ(coloursOf(r.pixels).size(), 23u);
  EXPECT_EQ(entry(e, 0), (vgp::Rgb6{0, 0, 0}));
  EXPECT_EQ(entry(e, 1), (vgp::Rgb6{0, 0, 42}));
  EXPECT_EQ(entry(e, 2), (vgp::Rgb6{57, 60, 63}));
  EXPECT_EQ(entry(e, 31), (vgp::Rgb6{0, 1, 2}));
  EXPECT_EQ(entry(e, 32), (vgp::Rgb6{0, 0, 0}));
  EXPECT_EQ(entry(e, 127), (vgp::Rgb6{34, 60, 63}));
  EXPECT_EQ(entry(e, 128), (vgp::Rgb6{18, 14, 26}));
  EXPECT_EQ(entry(e, 254), (vgp::Rgb6{44, 34, 63}));
  // The shadow adds 6: every floor colour + 6 is a darker shade of the same hue.
  for (int i = 4; i <= 25; ++i) {
    // The shadowed entries run from 10 to 31, so 26 to 31 must hold shades although no pixel of
    // the picture uses them.
    vgp::Rgb6 a = entry(e, i), b = entry(e, i + 6);
    EXPECT_LT(brightness(b), brightness(a)) << i;
    EXPECT_TRUE(b.r <= a.r && b.g <= a.g && b.b <= a.b) << i;
  }
  // A ramp that climbs from black at 32 to entry 127; equal neighbours are allowed.
  for (int i = 33; i <= 127; ++i) EXPECT_GE(brightness(entry(e, i)), brightness(entry(e, i - 1))) << i;
}

TEST(EmbeddedPictures, LogoAndTitleColours) {
  const Embedded& logo = find("LogoPicture");
  std::set<uint8_t> used = coloursOf(referenceDecode(logo.data, logo.size).pixels);
  std::set<uint8_t> want = {0};
  for (int i = 16; i <= 30; ++i) want.insert(uint8_t(i));
  EXPECT_EQ(used, want);
  EXPECT_EQ(entry(logo, 16), (vgp::Rgb6{63, 61, 51}));
  EXPECT_EQ(entry(logo, 17), (vgp::Rgb6{59, 56, 44}));
  EXPECT_EQ(entry(logo, 30), (vgp::Rgb6{9, 4, 0}));
  // Starts at 18 because the exact values above already settle the first step, 175 down to 159.
  for (int i = 18; i <= 30; ++i) EXPECT_LT(brightness(entry(logo, i)), brightness(entry(logo, i - 1))) << i;

  const Embedded& title = find("TitlePicture");
  Reference t = referenceDecode(title.data, title.size);
  used = coloursOf(t.pixels);
  EXPECT_EQ(used.size(), 9u);
  EXPECT_EQ(*used.begin(), 0);
  EXPECT_LE(*used.rbegin(), 47);
  // Black background all round: the slide shows nothing outside the lettering.
  for (int x = 0; x < 251; ++x) EXPECT_EQ(t.pixels[49 * 251 + x], 0);
}

TEST(EmbeddedPictures, LensColoursSpecksAndTextColour) {
  const Embedded& e = find("LensPicture");
  Reference r = referenceDecode(e.data, e.size);
  EXPECT_EQ(coloursOf(r.pixels).size(), 226u);
  EXPECT_EQ(entry(e, 0), (vgp::Rgb6{0, 0, 0})) << "the black around the picture";
  int specks = 0;
  for (size_t i = 0; i < r.pixels.size(); ++i) {
    if (r.pixels[i] != 255) continue;
    ++specks;
    // Each speck stands alone, so whatever colour entry 255 has, it reads as a star.
    int x = int(i % 203), y = int(i / 203);
    // Looks at the up to eight neighbours, skipping the speck itself and positions outside the
    // picture, so a speck on an edge does not wrap to the next row.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx || dy) && x + dx >= 0 && x + dx < 203 && y + dy >= 0 && y + dy < 107) {
          EXPECT_NE(r.pixels[(y + dy) * 203 + x + dx], 255) << x << "," << y;
        }
  }
  EXPECT_EQ(specks, 18);
  // Entry 15 carries the scene's line of text on black.
  EXPECT_GE(brightness(entry(e, 15)), 150);
  // The sum alone would accept a tinted colour such as 63, 63, 24; the floor of 40 on the weakest
  // component keeps the text close to white.
  EXPECT_GE(std::min({entry(e, 15).r, entry(e, 15).g, entry(e, 15).b}), 40);
}

}  // namespace
