// vgpenc: the VGP encoder's output format, its refusals of what the format
// cannot hold, and its command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"
#include "tests/common/vgp_reference.h"
#include "vgp_codec.h"

namespace {

using testing_pc::length32;
using testing_pc::Reference;
using testing_pc::referenceDecode;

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
  p.pixels[9] = 2;
  auto bytes = vgp::encode(p, 0x01, {vgp::EndRule::Kind::SinglePixel, 0, 1});
  ASSERT_GE(bytes.size(), 783u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "VGP");
  EXPECT_EQ(bytes[3] | bytes[4] << 8, 9);
  EXPECT_EQ(bytes[5] | bytes[6] << 8, 2);
  EXPECT_EQ(bytes[7], 0x01);
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(length32(bytes.data()), bytes.size());
  EXPECT_EQ(bytes[13] | bytes[14] << 8, 1);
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
  for (int i = 0; i < 300; ++i) longTail[i] = uint8_t(2 + i % 5);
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
  refuses(picture(10, 257, std::vector<uint8_t>(2570, 3)), 0x01, end, "more than 256 rows");
  std::vector<uint8_t> noisy(255 * 256);
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = uint8_t(2 + i % 2);
  refuses(picture(255, 256, noisy), 0x01, end, "more than 65535 bytes");
  refuses(ok, 0x01, {vgp::EndRule::Kind::SinglePixel, 0x01, 1}, "closing pixel is the marker");
  refuses(picture(0, 5, {}), 0x01, end, "no pixels");
  // Entry 255 is never loaded, so its value is not checked; it is stored as (0, 100, 0).
  auto last = ok;
  last.palette[255] = {99, 99, 99};
  EXPECT_NO_THROW(vgp::encode(last, 0x01, end));
  for (const char* bad : {"run:0:0", "run:0:256", "extend:0", "pixel:", "stop", "run:0"})
    EXPECT_THROW(vgp::parseEndRule(bad), vgp::Error) << bad;
}

// Runs vgpenc; what it said on standard error.
std::string run(const testing_pc::ScratchDir& scratch, const std::string& args, int* code) {
  std::string errFile = (scratch / "vgpenc.err").string();
  *code = std::system((std::string(VGPENC_PATH) + " " + args + " 2>" + errFile).c_str());
  std::ifstream in(errFile);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all;
}

// The command line turns each refusal into one line and exit code 1, and writes nothing.
TEST(VgpEncoderCommand, RefusalsAreOneLineAndExitCode1) {
  testing_pc::ScratchDir scratch;
  const std::string out = (scratch / "refused.vgp").string();
  const std::string floor = std::string(PICTURES_DIR) + "/floor.png";
  std::string damaged = (scratch / "damaged.png").string();
  {
    std::ifstream in(floor, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    std::string err = run(scratch, args, &code);
    EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 1);
    EXPECT_EQ(err.rfind("vgpenc: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(std::ifstream(out).good());
  }
}

}  // namespace
