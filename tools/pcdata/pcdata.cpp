// pcdata: writes the PC's built-in character sets and default VGA palettes as
// C++ constant data for the virtual PC.
//
//   pcdata FONT8x16.psf.gz FONT8x9.psf.gz OUT.cpp
//
// The fonts are the IBM PC character sets (code page 437) as Debian's
// console-data package ships them: default8x16 is the VGA's 8 x 16 text-mode
// font; default8x9 is the PC BIOS's 8 x 8 font with a blank ninth row, which
// is dropped. The palettes follow the construction the VGA BIOS uses for its
// power-on tables: the 64-colour EGA set (two bits per component, rgbRGB) for
// text mode, and for mode 13h the 16 EGA colours, a 16-step grey ramp and
// nine 24-colour hue wheels (three intensities x three saturations).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> readGz(const char* path) {
  gzFile f = gzopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "pcdata: cannot open %s\n", path);
    std::exit(1);
  }
  std::vector<unsigned char> data;
  unsigned char buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
  gzclose(f);
  return data;
}

// PSF version 1: magic 36 04, mode, bytes per glyph; glyphs follow.
std::vector<unsigned char> psfGlyphs(const char* path, int expect_height) {
  std::vector<unsigned char> d = readGz(path);
  if (d.size() < 4 || d[0] != 0x36 || d[1] != 0x04 || d[3] != expect_height ||
      d.size() < 4 + 256u * expect_height) {
    std::fprintf(stderr, "pcdata: %s is not a 256-glyph PSF font of height %d\n", path, expect_height);
    std::exit(1);
  }
  return std::vector<unsigned char>(d.begin() + 4, d.begin() + 4 + 256 * expect_height);
}

// The font's Unicode table (mode bit 1): for each glyph, 16-bit code points
// ending in FFFF. The first code point of glyph c is what code page 437
// character c stands for.
std::vector<uint16_t> psfUnicode(const char* path, int height) {
  std::vector<unsigned char> d = readGz(path);
  std::vector<uint16_t> first(256, 0);
  if (!(d[2] & 0x02)) {
    std::fprintf(stderr, "pcdata: %s has no Unicode table\n", path);
    std::exit(1);
  }
  size_t pos = 4 + 256u * height;
  bool have = false;
  for (int g = 0; g < 256 && pos + 1 < d.size(); pos += 2) {
    uint16_t u = uint16_t(d[pos] | (d[pos + 1] << 8));
    if (u == 0xFFFF) { ++g; have = false; continue; }
    if (!have) { first[g] = u; have = true; }
  }
  first[0] = 0x20;  // the NUL cell shows blank
  return first;
}

void emit(FILE* out, const char* decl, const std::vector<unsigned char>& bytes) {
  std::fprintf(out, "%s = {", decl);
  for (size_t i = 0; i < bytes.size(); ++i)
    std::fprintf(out, "%s0x%02X,", i % 16 ? "" : "\n  ", bytes[i]);
  std::fprintf(out, "\n};\n\n");
}

std::vector<unsigned char> textPalette() {
  std::vector<unsigned char> p(64 * 3);
  for (int i = 0; i < 64; ++i) {
    // rgbRGB: bits 2/1/0 give 42, bits 5/4/3 add 21.
    p[i * 3 + 0] = 42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1);
    p[i * 3 + 1] = 42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1);
    p[i * 3 + 2] = 42 * (i & 1) + 21 * ((i >> 3) & 1);
  }
  return p;
}

std::vector<unsigned char> mode13Palette() {
  std::vector<unsigned char> p(256 * 3, 0);
  // 0-15: the EGA colours as the attribute controller maps them.
  static const int ega_index[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  std::vector<unsigned char> ega = textPalette();
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p[i * 3 + c] = ega[ega_index[i] * 3 + c];
  // 16-31: grey ramp.
  static const int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p[(16 + i) * 3 + c] = grey[i];
  // 32-247: for each intensity (63, 28, 16) and saturation (high, medium,
  // low), five levels from "off" to full; the wheel runs blue, magenta, red,
  // yellow, green, cyan and back toward blue in 24 steps.
  static const int levels[9][5] = {
      {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  for (int g = 0; g < 9; ++g) {
    const int* L = levels[g];
    for (int k = 0; k < 24; ++k) {
      int seg = k / 4, step = k % 4;  // six segments of four steps
      int up = L[step], down = L[4 - step], hi = L[4], lo = L[0];
      int r = lo, gr = lo, b = lo;
      switch (seg) {
        case 0: b = hi; r = up; break;             // blue -> magenta
        case 1: r = hi; b = down; break;           // magenta -> red
        case 2: r = hi; gr = up; break;            // red -> yellow
        case 3: gr = hi; r = down; break;          // yellow -> green
        case 4: gr = hi; b = up; break;            // green -> cyan
        case 5: b = hi; gr = down; break;          // cyan -> blue
      }
      int idx = 32 + g * 24 + k;
      p[idx * 3 + 0] = r;
      p[idx * 3 + 1] = gr;
      p[idx * 3 + 2] = b;
    }
  }
  return p;  // 248-255 stay black
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pcdata FONT8x16.psf.gz FONT8x9.psf.gz OUT.cpp\n");
    return 1;
  }
  std::vector<unsigned char> f16 = psfGlyphs(argv[1], 16);
  std::vector<unsigned char> f9 = psfGlyphs(argv[2], 9);
  std::vector<unsigned char> f8(256 * 8);
  for (int c = 0; c < 256; ++c)
    for (int r = 0; r < 8; ++r) f8[c * 8 + r] = f9[c * 9 + r];

  FILE* out = std::fopen(argv[3], "w");
  if (!out) {
    std::fprintf(stderr, "pcdata: cannot write %s\n", argv[3]);
    return 1;
  }
  std::fprintf(out,
               "// Generated by tools/pcdata from %s and %s (Debian's console-data)\n"
               "// and the VGA BIOS palette construction. Do not edit.\n"
               "#include \"machine/romdata.h\"\n\nnamespace machine {\n\n",
               argv[1], argv[2]);
  emit(out, "const uint8_t kVgaFont8x16[256 * 16]", f16);
  emit(out, "const uint8_t kPcFont8x8[256 * 8]", f8);
  emit(out, "const uint8_t kTextModePalette[64 * 3]", textPalette());
  emit(out, "const uint8_t kMode13Palette[256 * 3]", mode13Palette());
  std::vector<uint16_t> uni = psfUnicode(argv[1], 16);
  std::fprintf(out, "const uint16_t kCp437Unicode[256] = {");
  for (int i = 0; i < 256; ++i) std::fprintf(out, "%s0x%04X,", i % 8 ? "" : "\n  ", uni[i]);
  std::fprintf(out, "\n};\n\n");
  std::fprintf(out, "}  // namespace machine\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
