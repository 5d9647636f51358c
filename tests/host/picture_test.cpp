// The picture at today's sizes: the sharp scale keeps every source row and
// column even, and the VGA monitor's look draws its 400 lines where they
// belong at every output size, or falls back to the sharp scale.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <vector>

#include "host/crt.h"
#include "host/picture.h"
#include "host/scaler.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

namespace {

using Rgb = std::vector<uint8_t>;

struct Size {
  int w, h;
};

// A picture whose rows (across: false) or columns (across: true) each have
// a colour of their own, neighbours far apart.
Rgb stripes(int w, int h, bool across) {
  Rgb rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = across ? x : y;
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(k * 97), p[1] = uint8_t(k * 57 + 31), p[2] = uint8_t(k & 1 ? 255 : 0);
    }
  return rgb;
}

// The sharp scale at several sizes (whole and not, up and down), across and
// down: each output line is one source line's colour (pure) or lies between
// the two source lines it straddles (blended); at two or more output lines
// a source line no two blended lines touch; and every source line's run of pure lines is as long as every other's to
// within one.
TEST(SharpScale, EverySourceLineCoversTheSameSpanToWithinOneBlendedLine) {
  const struct {
    Size from, to;
  } cases[] = {
      {{320, 200}, {960, 720}},   {{320, 200}, {1280, 960}},  {{320, 200}, {1440, 1080}}, {{320, 200}, {2880, 2160}},
      {{320, 200}, {1000, 750}},  {{720, 400}, {1440, 1080}}, {{720, 400}, {960, 720}},   {{720, 400}, {1920, 1440}},
      {{320, 200}, {640, 400}},   {{720, 400}, {640, 480}},
  };
  host::SharpScaler scaler;
  for (const auto& c : cases)
    for (bool across : {false, true}) {
      SCOPED_TRACE(std::to_string(c.from.w) + "x" + std::to_string(c.from.h) + " to " + std::to_string(c.to.w) + "x" +
                   std::to_string(c.to.h) + (across ? ", columns" : ", rows"));
      const Rgb src = stripes(c.from.w, c.from.h, across);
      Rgb out(size_t(c.to.w) * c.to.h * 3);
      scaler.scale(src.data(), c.from.w, c.from.h, out.data(), c.to.w, c.to.h, size_t(c.to.w) * 3);
      const int n_src = across ? c.from.w : c.from.h, n_out = across ? c.to.w : c.to.h;
      auto at = [&](int i) { return across ? &out[size_t(i) * 3 + size_t(c.to.h / 2) * c.to.w * 3] : &out[size_t(i) * c.to.w * 3 + size_t(c.to.w / 2) * 3]; };
      auto source = [&](int k) { return across ? &src[size_t(k) * 3] : &src[size_t(k) * c.from.w * 3]; };
      std::map<int, int> pure;  // source line -> output lines of its colour alone
      int blended_run = 0, misplaced = 0;
      for (int i = 0; i < n_out; ++i) {
        // The source lines output line i overlaps.
        const int k0 = int(int64_t(i) * n_src / n_out), k1 = int((int64_t(i + 1) * n_src - 1) / n_out);
        const uint8_t* got = at(i);
        if (k0 == k1 || n_out < n_src) {
          if (k0 == k1 && std::equal(got, got + 3, source(k0))) {
            ++pure[k0];
          } else if (n_out >= n_src) {
            ++misplaced;
          }
          blended_run = 0;
          continue;
        }
        ASSERT_EQ(k1, k0 + 1) << "an upscale blends two neighbours at most, at " << i;
        for (int ch = 0; ch < 3; ++ch) {
          const int lo = std::min(source(k0)[ch], source(k1)[ch]), hi = std::max(source(k0)[ch], source(k1)[ch]);
          if (got[ch] < lo || got[ch] > hi) ++misplaced;
        }
        if (n_out >= 2 * n_src) {
          EXPECT_LT(++blended_run, 2) << "two blended lines side by side at " << i;
        }
      }
      EXPECT_EQ(misplaced, 0);
      if (n_out < n_src) continue;  // a downscale averages; no line is its own
      const double per = double(n_out) / n_src;
      for (int k = 0; k < n_src; ++k) {
        EXPECT_GE(pure[k], int(std::floor(per)) - 1) << "source line " << k;
        EXPECT_LE(pure[k], int(std::ceil(per))) << "source line " << k;
      }
      if (n_out % n_src == 0) {
        for (int k = 0; k < n_src; ++k) EXPECT_EQ(pure[k], n_out / n_src) << "a whole scale is nearest, line " << k;
      }
    }
}

// Light of an output component (today's display's gamma).
double lightOf(uint8_t c) { return std::pow(c / 255.0, 2.2); }

// The monitor's beams: in text mode's 400 rows, every eighth row lit; in
// mode 13h's 200, every fourth, each two lines. At every output size that
// shows the beams, the light of each lit row is centred on its line (mode
// 13h: between its two lines), every one carries the same light (no beat
// between lines and pixels), and a dim mode 13h row shows the gap between
// its two lines.
TEST(CrtLook, BeamsCentreOnTheFourHundredLines) {
  const Size sizes[] = {{1600, 1200}, {1920, 1440}, {2000, 1500}, {2400, 1800}, {2880, 2160}, {1707, 1280}};
  host::CrtLook crt;
  for (const Size out_size : sizes)
    for (const int rows : {400, 200}) {
      SCOPED_TRACE(std::to_string(out_size.w) + "x" + std::to_string(out_size.h) + " from " + std::to_string(rows) +
                   " rows");
      const int w = rows == 400 ? 720 : 320, every = rows == 400 ? 8 : 4;
      ASSERT_TRUE(host::CrtLook::showsBeams(rows, out_size.h));
      for (const uint8_t level : {uint8_t(255), uint8_t(110)}) {
        Rgb src(size_t(w) * rows * 3, 0);
        for (int y = every / 2; y < rows; y += every)
          std::fill_n(&src[size_t(y) * w * 3], size_t(w) * 3, level);
        Rgb out(size_t(out_size.w) * out_size.h * 3);
        crt.draw(src.data(), w, rows, out.data(), out_size.w, out_size.h, size_t(out_size.w) * 3, false);
        const double rows_per_line = out_size.h / 400.0;
        const size_t column = size_t(out_size.w / 2) * 3 + 1;  // green, mid-picture
        std::vector<double> totals;
        for (int y = every / 2; y < rows; y += every) {
          // Mode 13h's row y is lines 2y and 2y + 1: its light centres
          // between them.
          const double centre = rows == 400 ? (y + 0.5) * rows_per_line : (2 * y + 1) * rows_per_line;
          const double reach = rows_per_line * (rows == 400 ? 3 : 4);
          double sum = 0, moment = 0;
          for (int r = std::max(0, int(centre - reach)); r < std::min(out_size.h, int(centre + reach) + 1); ++r) {
            const double light = lightOf(out[size_t(r) * out_size.w * 3 + column]);
            sum += light;
            moment += light * (r + 0.5);
          }
          ASSERT_GT(sum, 0) << "row " << y << " gives no light";
          EXPECT_NEAR(moment / sum, centre, 0.05) << "row " << y << " at level " << int(level);
          totals.push_back(sum);
          if (rows == 200 && level == 110) {
            // The gap between the row's two lines is darker than either beam.
            auto lightAt = [&](double r) { return lightOf(out[size_t(r) * out_size.w * 3 + column]); };
            const double gap = lightAt(centre), beam = std::min(lightAt(centre - rows_per_line / 2),
                                                                 lightAt(centre + rows_per_line / 2));
            EXPECT_LT(gap, 0.8 * beam) << "row " << y << ": no gap between its two lines";
          }
        }
        const auto [lo, hi] = std::minmax_element(totals.begin(), totals.end());
        EXPECT_LT(*hi - *lo, 0.01 * *hi) << "the lines' light beats against the rows at level " << int(level);
      }
    }
}

// Under three output rows a line the beams would beat against the rows: the
// look is then the sharp scale, byte for byte; at three it is not.
TEST(CrtLook, FallsBackToTheSharpScaleUnderThreeRowsALine) {
  const struct {
    Size in, out;
    bool beams;
  } cases[] = {
      {{320, 200}, {960, 720}, false},   {{320, 200}, {1280, 960}, false}, {{720, 400}, {1440, 1080}, false},
      {{320, 200}, {1596, 1197}, false}, {{320, 200}, {1600, 1200}, true}, {{720, 400}, {1920, 1440}, true},
  };
  host::CrtLook crt;
  host::SharpScaler sharp;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.out.w) + "x" + std::to_string(c.out.h));
    Rgb src = stripes(c.in.w, c.in.h, false);
    for (size_t i = 0; i < src.size(); i += 7) src[i] ^= 0x55;
    Rgb look(size_t(c.out.w) * c.out.h * 3), plain(look.size());
    crt.draw(src.data(), c.in.w, c.in.h, look.data(), c.out.w, c.out.h, size_t(c.out.w) * 3, false);
    sharp.scale(src.data(), c.in.w, c.in.h, plain.data(), c.out.w, c.out.h, size_t(c.out.w) * 3);
    EXPECT_EQ(host::CrtLook::showsBeams(c.in.h, c.out.h), c.beams);
    EXPECT_EQ(look == plain, !c.beams);
  }
}

// A white field stays white under the beams (bright beams close the gap);
// the grille takes a sixth of its light, as a real one did.
TEST(CrtLook, WhiteStaysWhite) {
  host::CrtLook crt;
  const Rgb src(320 * 200 * 3, 255);
  for (bool grille : {false, true}) {
    Rgb out(1920 * 1440 * 3);
    crt.draw(src.data(), 320, 200, out.data(), 1920, 1440, 1920 * 3, grille);
    double sum = 0;
    for (int y = 100; y < 1340; ++y)
      for (int x = 100; x < 1820; ++x)
        for (int c = 0; c < 3; ++c) sum += lightOf(out[(size_t(y) * 1920 + x) * 3 + c]);
    EXPECT_NEAR(sum / (1240.0 * 1720 * 3), grille ? 5 / 6.0 : 1.0, 0.03) << (grille ? "with" : "without") << " the grille";
  }
}

struct Png {
  int width = 0, height = 0;
  bool indexed = false;
  Rgb rgb;
};

// A PNG read back as RGB, and whether it was indexed.
Png readPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png png;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
  png.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  image.format = PNG_FORMAT_RGB;
  png.width = int(image.width), png.height = int(image.height);
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) png.width = png.height = 0;
  return png;
}

// A still at a size of today's screens is the machine's picture (the exact
// shot, in both modes) drawn at that size with the look asked for: 1080p
// unless a size is given, the 4:3 picture centred on a canvas of another
// shape; without either option the shot stays the exact indexed picture.
TEST(Shot, AtTheSizeAndLookAskedFor) {
  testing_pc::ScratchDir scratch;
  const std::filesystem::path dir = scratch.folder("shots");
  const struct {
    const char* program;
    double at_s;
    int sw, sh;
  } frames[] = {{BBSAD_PATH, 11, 320, 200}, {INTRO_PATH, 0.3, 720, 400}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.program);
    const std::string shot = " --shot " + std::to_string(f.at_s) + "=";
    ASSERT_EQ(testing_pc::runIn(dir, std::string("'") + f.program + "' --headless --until 12" + shot + "exact.png >/dev/null"), 0);
    const Png exact = readPng(dir / "exact.png");
    ASSERT_EQ(exact.width, f.sw);
    ASSERT_EQ(exact.indexed, f.sw == 320) << "the default shot is the exact picture";
    const struct {
      std::string options;
      int width, height;
      host::Look look;
    } cases[] = {
        {"--look crt", 1440, 1080, host::Look::kCrt},
        {"--video-size 2160p --look crt-grille", 2880, 2160, host::Look::kCrtGrille},
        {"--video-size 1600x1200 --look crt", 1600, 1200, host::Look::kCrt},
        {"--video-size 1000x600", 1000, 600, host::Look::kPlain},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.options);
      ASSERT_EQ(testing_pc::runIn(dir, std::string("'") + f.program + "' --headless --until 12 " + c.options + shot +
                                           "sized.png >/dev/null"),
                0);
      const Png sized = readPng(dir / "sized.png");
      ASSERT_EQ(sized.width, c.width);
      ASSERT_EQ(sized.height, c.height);
      EXPECT_FALSE(sized.indexed);
      Rgb expected;
      host::PictureMaker().draw(exact.rgb.data(), f.sw, f.sh, c.look, c.width, c.height, expected);
      EXPECT_TRUE(sized.rgb == expected);
    }
  }
  // The picture on a wider canvas: 800 x 600 in the middle, black beside it.
  const Png wide = readPng(dir / "sized.png");
  for (int x : {0, 99, 900, 999}) EXPECT_EQ(wide.rgb[(size_t(300) * 1000 + x) * 3 + 2], 0) << x;
}

}  // namespace
