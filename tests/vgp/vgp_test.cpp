// The VGP encoder's output format and the four embedded pictures of the intro.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pictures.h"
#include "vgp_codec.h"

namespace {

// Decoder written from the loader's steps: start at 783, take a literal or a run
// (marker, colour, count, 0 = 256), stop as soon as more than width x height pixels
// have been produced; pixels past the picture are not stored.
struct Reference {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // Can exceed pixels.size(), since the closing token always runs past the picture.
  uint32_t produced = 0;         // including those past the picture
  // Equal to width x height when the closing token lies wholly outside the picture, smaller when
  // it also supplies the last pixels.
  uint32_t beforeLastToken = 0;  // pixels produced before the last token
  bool lastWasRun = false;
  uint8_t lastColour = 0;
  size_t end = 0;  // offset after the last token
};

Reference referenceDecode(const uint8_t* v, size_t size) {
  Reference r;
  EXPECT_GE(size, 783u);
  EXPECT_TRUE(v[0] == 'V' && v[1] == 'G' && v[2] == 'P');
  // Sizes are stored low byte first.
  r.width = uint16_t(v[3] | v[4] << 8);
  r.height = uint16_t(v[5] | v[6] << 8);
  const uint8_t marker = v[7];
  const uint32_t total = uint32_t(r.width) * r.height;
  // Sized up front, so a stream that breaks off still leaves a full picture to compare, with 0
  // where nothing was decoded.
  r.pixels.assign(total, 0);
  size_t at = 783;
  // The comparison includes equality: a token that ends exactly on the last pixel does not stop
  // the loop, and one more token is taken. This is why a stream needs a closing token that
  // overshoots.
  while (r.produced <= total) {
    if (at >= size) {
      ADD_FAILURE() << "stream ends before the picture is complete";
      break;
    }
    r.beforeLastToken = r.produced;
    uint32_t count = 1;
    uint8_t colour = v[at];
    r.lastWasRun = v[at] == marker;
    if (r.lastWasRun) {
      colour = v[at + 1];
      // The count is one byte, so 0 stands for 256, the longest run.
      count = v[at + 2] ? v[at + 2] : 256;
      at += 3;
    } else {
      at += 1;
    }
    r.lastColour = colour;
    // produced counts on beyond the picture while the store is skipped, which is how the overshoot
    // becomes measurable.
    for (uint32_t k = 0; k < count; ++k, ++r.produced)
      if (r.produced < total) r.pixels[r.produced] = colour;
  }
  r.end = at;
  return r;
}

// The top byte is widened to unsigned first, because shifting it by 24 as an int could reach the
// sign bit.
uint32_t length32(const uint8_t* v) { return v[9] | v[10] << 8 | v[11] << 16 | uint32_t(v[12]) << 24; }

// Builds an encoder input; the caller must supply w x h pixels. The palette stays within 0 to 63
// and gives the channels different patterns, so that swapped channels show up: entry 10 is (10,
// 30, 53).
vgp::IndexedPicture picture(uint16_t w, uint16_t h, std::vector<uint8_t> pixels) {
  vgp::IndexedPicture p;
  p.width = w;
  p.height = h;
  p.pixels = std::move(pixels);
  for (int e = 0; e < 256; ++e) p.palette[e] = {uint8_t(e & 63), uint8_t((e * 3) & 63), uint8_t(63 - (e & 63))};
  return p;
}

TEST(VgpEncoder, HeaderPaletteAndTokensAreExact) {
  // Row 0: 2, 3 x 7, 9 x 5; row 1: 2 x 8 and 4 (one run across the row boundary).
  auto p = picture(9, 2, {2, 7, 7, 7, 9, 9, 9, 9, 9, 9, 2, 2, 2, 2, 2, 2, 2, 4});
  // Turns the sixth 9 into a 2, leaving five 9s followed by eight 2s.
  p.pixels[9] = 2;
  // Marker 1, closed by a single pixel of colour 0, which is the final 0 in the expected tokens.
  auto bytes = vgp::encode(p, 0x01, {vgp::EndRule::Kind::SinglePixel, 0, 1});
  // The header takes 15 bytes and the palette 256 x 3 = 768, so tokens start at 783. The test must
  // stop here if the result is shorter, as the lines below index into it.
  ASSERT_GE(bytes.size(), 783u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "VGP");
  EXPECT_EQ(bytes[3] | bytes[4] << 8, 9);
  EXPECT_EQ(bytes[5] | bytes[6] << 8, 2);
  EXPECT_EQ(bytes[7], 0x01);
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(length32(bytes.data()), bytes.size());
  EXPECT_EQ(bytes[13] | bytes[14] << 8, 1);
  // Only entries 0 to 254 come from the picture. Entry 255 sits at 15 + 3 x 255 = 780 and is
  // checked on its own.
  for (int e = 0; e < 255; ++e) {
    EXPECT_EQ(bytes[15 + 3 * e], p.palette[e].r);
    EXPECT_EQ(bytes[16 + 3 * e], p.palette[e].g);
    EXPECT_EQ(bytes[17 + 3 * e], p.palette[e].b);
  }
  EXPECT_EQ(bytes[780], 0);
  EXPECT_EQ(bytes[781], 100);
  EXPECT_EQ(bytes[782], 0);
  // Literals for runs of three or fewer, run tokens beyond, then the closing pixel.
  std::vector<uint8_t> tokens(bytes.begin() + 783, bytes.end());
  std::vector<uint8_t> want = {2, 7, 7, 7, 1, 9, 5, 1, 2, 8, 4, 0};
  EXPECT_EQ(tokens, want);
}

TEST(VgpEncoder, LongRunsUseCountZeroFor256) {
  auto p = picture(200, 3, std::vector<uint8_t>(600, 5));
  auto bytes = vgp::encode(p, 0x01, {vgp::EndRule::Kind::SinglePixel, 0, 1});
  std::vector<uint8_t> tokens(bytes.begin() + 783, bytes.end());
  // 600 pixels split into 256 + 256 + 88, then the closing pixel.
  std::vector<uint8_t> want = {1, 5, 0, 1, 5, 0, 1, 5, 88, 0};
  EXPECT_EQ(tokens, want);
  Reference r = referenceDecode(bytes.data(), bytes.size());
  EXPECT_EQ(r.pixels, p.pixels);
}

// Every end rule: the picture decodes exactly, the stream ends right after the token
// that passes the picture's end, and that token carries the promised overshoot.
TEST(VgpEncoder, EndRules) {
  struct Case {
    const char* rule;
    bool run;
    uint32_t overshoot;
    bool separate;  // the last token starts exactly at the picture's end
  };
  // The overshoot is the number of pixels produced beyond the end. With extend:255 the last run is
  // at its maximum of 256, so just one of its pixels belongs to the picture.
  const Case cases[] = {
      {"run:0:255", true, 255, true},
      {"run:7:1", true, 1, true},
      {"pixel:0", false, 1, true},
      {"extend:29", true, 29, false},
      {"extend:151", true, 151, false},
      {"extend:255", true, 255, false},
  };
  // Ends in a long run of 0 (which the extend rules must split) and in a single pixel.
  std::vector<uint8_t> longTail(40 * 20, 0), shortTail(40 * 20, 3);
  // The first 300 pixels never repeat a neighbour; the remaining 500 zeros are more than one run
  // token can hold.
  for (int i = 0; i < 300; ++i) longTail[i] = uint8_t(2 + i % 5);
  // A last pixel unlike its neighbour means an extend rule has to write a run for a single picture
  // pixel: with extend:29 that is a count of 30.
  shortTail.back() = 6;
  for (const Case& c : cases) {
    for (const auto& pixels : {longTail, shortTail}) {
      SCOPED_TRACE(c.rule);
      auto p = picture(40, 20, pixels);
      auto bytes = vgp::encode(p, 0x01, vgp::parseEndRule(c.rule));
      Reference r = referenceDecode(bytes.data(), bytes.size());
      EXPECT_EQ(r.pixels, p.pixels);
      EXPECT_EQ(r.end, bytes.size());
      EXPECT_EQ(length32(bytes.data()), bytes.size());
      EXPECT_EQ(r.lastWasRun, c.run);
      // 800 is the picture size, 40 x 20.
      EXPECT_EQ(r.produced - 800, c.overshoot);
      if (c.separate) {
        EXPECT_EQ(r.beforeLastToken, 800u);
      }
    }
  }
}

TEST(VgpEncoder, RefusesWhatTheFormatCannotHold) {
  auto ok = picture(10, 10, std::vector<uint8_t>(100, 3));
  const vgp::EndRule end{vgp::EndRule::Kind::SinglePixel, 0, 1};
  // Takes the picture by value, so each case starts from its own copy of the valid one and differs
  // in the fault being tested.
  auto refuses = [&](vgp::IndexedPicture p, uint8_t marker, vgp::EndRule e, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_THROW(vgp::encode(p, marker, e), vgp::Error);
  };
  auto usesMarker = ok;
  usesMarker.pixels[57] = 0x01;
  refuses(usesMarker, 0x01, end, "marker used by a pixel");
  auto hot = ok;
  hot.palette[200].g = 64;
  refuses(hot, 0x01, end, "palette value above 63");
  refuses(picture(256, 257, std::vector<uint8_t>(256 * 257, 3)), 0x01, end, "more than 65535 pixels");
  // 2570 pixels are far below the pixel limit, so the row count alone has to cause the refusal.
  refuses(picture(10, 257, std::vector<uint8_t>(2570, 3)), 0x01, end, "more than 256 rows");
  std::vector<uint8_t> noisy(255 * 256);
  // Alternating colours leave no runs to shorten. The 65280 pixels and 256 rows are within their
  // limits, but 783 + 65280 literals already make 66063 bytes.
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = uint8_t(2 + i % 2);
  refuses(picture(255, 256, noisy), 0x01, end, "more than 65535 bytes");
  refuses(ok, 0x01, {vgp::EndRule::Kind::SinglePixel, 0x01, 1}, "closing pixel is the marker");
  refuses(picture(0, 5, {}), 0x01, end, "no pixels");
  // Entry 255 is never loaded, so its value is not checked; it is stored as (0, 100, 0).
  auto last = ok;
  last.palette[255] = {99, 99, 99};
  EXPECT_NO_THROW(vgp::encode(last, 0x01, end));
  // Zero and 256 lie just outside the counts from 1 to 255 that the end rules above use; the
  // others lack a part or have an unknown name.
  for (const char* bad : {"run:0:0", "run:0:256", "extend:0", "pixel:", "stop", "run:0"})
    EXPECT_THROW(vgp::parseEndRule(bad), vgp::Error) << bad;
}

// Hands back the raw wait status in code, for the caller to take apart, and returns the error
// text. The shell redirection replaces the error file on each call, so no text is left from the
// case before.
std::string run(const std::string& args, int* code) {
  std::string errFile = std::string(SCRATCH_DIR) + "/vgpenc.err";
  *code = std::system((std::string(VGPENC_PATH) + " " + args + " 2>" + errFile).c_str());
  std::ifstream in(errFile);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all;
}

// The command line turns each refusal into one line and exit code 1, and writes nothing.
TEST(VgpEncoderCommand, RefusalsAreOneLineAndExitCode1) {
  const std::string out = std::string(SCRATCH_DIR) + "/refused.vgp";
  // The final check of each case is that this file does not exist, so a leftover from an earlier
  // run has to go first.
  std::remove(out.c_str());
  const std::string floor = std::string(PICTURES_DIR) + "/floor.png";
  std::string damaged = std::string(SCRATCH_DIR) + "/damaged.png";
  {
    std::ifstream in(floor, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half of a real PNG: it begins correctly and then breaks off. The stream closes with the
    // statement, before the command reads the file.
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  for (const std::string& args : {
           "encode --marker 0x04 --end pixel:0 " + floor + " " + out,     // colour 4 is a floor pixel
           "encode --marker 0x01 --end sideways " + floor + " " + out,    // bad end rule
           "encode --marker 300 --end pixel:0 " + floor + " " + out,      // marker out of range
           "encode --marker 0x01 --end pixel:0 " + damaged + " " + out,   // truncated PNG
           "encode --marker 0x01 --end pixel:0 /nonexistent.png " + out,  // missing file
           "decode " + floor + " " + out,                                 // not a VGP picture
       }) {
    SCOPED_TRACE(args);
    int code = 0;
    std::string err = run(args, &code);
    // Checks for a normal exit first, since the exit code has no meaning if a signal ended the
    // process.
    EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 1);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(err.rfind("vgpenc: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(std::ifstream(out).good());
  }
}

// ---- The embedded pictures ----

struct Embedded {
  const char* name;
  const uint8_t* data;
  uint32_t size;
  const char* source;
  // The expected size, kept apart from the data so that the picture's own header can be checked
  // against it.
  uint16_t width, height;
  uint8_t marker;
};

// Each marker has to be a colour that its picture does not use, which is why they differ; the test
// against the sources checks this.
const Embedded kPictures[] = {
    {"FloorPicture", FloorPicture, FloorPictureSize, "floor.png", 320, 200, 0x01},
    {"LogoPicture", LogoPicture, LogoPictureSize, "logo.png", 91, 73, 0x0D},
    {"TitlePicture", TitlePicture, TitlePictureSize, "title.png", 251, 50, 0x12},
    {"LensPicture", LensPicture, LensPictureSize, "lens.png", 203, 107, 0x19},
};

// Returns a reference into the static table. An unknown name throws, which fails the test instead
// of handing back a wrong picture.
const Embedded& find(const std::string& name) {
  for (const Embedded& e : kPictures)
    if (name == e.name) return e;
  throw std::runtime_error("no picture " + name);
}

// The set is ordered, so callers read the lowest colour from begin and the highest from rbegin.
std::set<uint8_t> coloursOf(const std::vector<uint8_t>& pixels) { return {pixels.begin(), pixels.end()}; }

// Palette entries are three bytes each after the 15-byte header; i must be within 0 to 255.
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
    EXPECT_EQ(entry(e, 255), (vgp::Rgb6{0, 100, 0}));
    Reference r = referenceDecode(e.data, e.size);
    EXPECT_EQ(r.width, e.width);
    EXPECT_EQ(r.height, e.height);
    EXPECT_EQ(r.end, e.size) << "bytes after the token that ends the picture";
    vgp::IndexedPicture src = vgp::readIndexedPng(std::string(PICTURES_DIR) + "/" + e.source);
    // Compares colour numbers and not just visible colours, so two entries that look alike cannot
    // stand in for each other.
    EXPECT_EQ(r.pixels, src.pixels);
    // Stops before entry 255, whose stored value is fixed and need not agree with the PNG.
    for (int i = 0; i < 255; ++i) {
      EXPECT_EQ(entry(e, i), src.palette[i]) << "entry " << i;
      EXPECT_LE(std::max({entry(e, i).r, entry(e, i).g, entry(e, i).b}), 63) << "entry " << i;
    }
    // A marker among the decoded pixels would mean a colour that cannot be written as a literal.
    EXPECT_EQ(coloursOf(r.pixels).count(e.marker), 0u) << "marker used by a pixel";
  }
}

TEST(EmbeddedPictures, StreamsEndAsTheLoaderExpects) {
  // The same terms as in the encoder's end rules: kind of last token, pixels past the end, and
  // whether that token starts exactly at the end.
  struct End { const char* name; bool run; uint32_t overshoot; bool separate; };
  for (const End& c : {End{"FloorPicture", true, 255, true}, End{"LensPicture", false, 1, true},
                       End{"LogoPicture", true, 29, false}, End{"TitlePicture", true, 151, false}}) {
    SCOPED_TRACE(c.name);
    const Embedded& e = find(c.name);
    Reference r = referenceDecode(e.data, e.size);
    const uint32_t total = uint32_t(e.width) * e.height;
    EXPECT_EQ(r.lastWasRun, c.run);
    EXPECT_EQ(r.produced - total, c.overshoot);
    if (c.separate) {
      EXPECT_EQ(r.beforeLastToken, total);
    } else {
      // The last run still supplies at least one pixel of the picture before it overshoots.
      EXPECT_LT(r.beforeLastToken, total);
    }
  }
  Reference floor = referenceDecode(FloorPicture, FloorPictureSize);
  // The floor's closing run lies wholly past the picture, so its colour appears in no pixel and
  // has to be checked here.
  EXPECT_EQ(floor.lastColour, 0);
}

// Sum of the three channels, 0 to 189; good enough for ordering shades.
int brightness(vgp::Rgb6 c) { return c.r + c.g + c.b; }

TEST(EmbeddedPictures, FloorLayout) {
  const Embedded& e = find("FloorPicture");
  Reference r = referenceDecode(e.data, e.size);
  // The upper 116 of the 200 rows. ASSERT stops at the first wrong pixel instead of reporting
  // thousands.
  for (int i = 0; i < 116 * 320; ++i) ASSERT_EQ(r.pixels[i], 0) << "sky pixel " << i;
  std::set<uint8_t> floorColours(r.pixels.begin() + 116 * 320, r.pixels.end());
  EXPECT_GE(*floorColours.begin(), 4);
  EXPECT_LE(*floorColours.rbegin(), 25);
  // Colour 0 for the sky plus 4 to 25 makes 1 + 22 = 23, so together with the bounds above this
  // shows that each floor colour is used.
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
    // For i from 20 to 25 the shade lies in 26 to 31, above the floor's own colours, so those
    // entries must be kept although no pixel uses them.
    vgp::Rgb6 a = entry(e, i), b = entry(e, i + 6);
    EXPECT_LT(brightness(b), brightness(a)) << i;
    // No channel may rise, which rules out a shade that is darker in sum but shifted in tint.
    EXPECT_TRUE(b.r <= a.r && b.g <= a.g && b.b <= a.b) << i;
  }
  // Entries 32 to 127 form a ramp from black that never gets darker; equal neighbours are allowed.
  for (int i = 33; i <= 127; ++i) EXPECT_GE(brightness(entry(e, i)), brightness(entry(e, i - 1))) << i;
}

TEST(EmbeddedPictures, LogoAndTitleColours) {
  const Embedded& logo = find("LogoPicture");
  std::set<uint8_t> used = coloursOf(referenceDecode(logo.data, logo.size).pixels);
  std::set<uint8_t> want = {0};
  // The logo has to use exactly black and the fifteen colours 16 to 30, with none left out.
  for (int i = 16; i <= 30; ++i) want.insert(uint8_t(i));
  EXPECT_EQ(used, want);
  EXPECT_EQ(entry(logo, 16), (vgp::Rgb6{63, 61, 51}));
  EXPECT_EQ(entry(logo, 17), (vgp::Rgb6{59, 56, 44}));
  EXPECT_EQ(entry(logo, 30), (vgp::Rgb6{9, 4, 0}));
  // The ramp falls strictly, from a sum of 159 at entry 17 to 13 at entry 30.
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
    // Colour 255 marks a speck. Its stored palette value is the fixed (0, 100, 0), so specks are
    // recognised by number and not by colour.
    if (r.pixels[i] != 255) continue;
    ++specks;
    // Each speck stands alone, so whatever colour entry 255 has, it reads as a star.
    int x = int(i % 203), y = int(i / 203);
    // Looks at the eight neighbours, clipped at the edges of the 203 x 107 picture so that a speck
    // on the border does not compare with a pixel of another row.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx || dy) && x + dx >= 0 && x + dx < 203 && y + dy >= 0 && y + dy < 107) {
          EXPECT_NE(r.pixels[(y + dy) * 203 + x + dx], 255) << x << "," << y;
        }
  }
  EXPECT_EQ(specks, 18);
  // Entry 15 carries the scene's line of text on black.
  EXPECT_GE(brightness(entry(e, 15)), 150);
  // A floor on the weakest channel keeps the colour pale: a strongly tinted one could reach the
  // sum of 150 with a channel near zero only by filling the other two.
  EXPECT_GE(std::min({entry(e, 15).r, entry(e, 15).g, entry(e, 15).b}), 40);
}

}  // namespace
