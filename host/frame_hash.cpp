#include "host/frame_hash.h"

#include <cstdio>

#include "machine/romdata.h"

namespace host {

namespace {

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;

// The word hash (see frameHash) folds its four lanes, the odd pixel (none
// in either mode) and the pixel count into one.
uint64_t finishHash(uint64_t l0, uint64_t l1, uint64_t l2, uint64_t l3, uint64_t tail, size_t pixels) {
  uint64_t h = kFnvBasis;
  for (uint64_t v : {l0, l1, l2, l3, tail, uint64_t(pixels)}) h = (h ^ v) * kFnvPrime;
  return h;
}

}  // namespace

uint64_t frameHash(const machine::Frame& frame) {
  if (frame.mode == machine::VideoMode::Graphics320x200) {
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
      lut[i] = uint32_t(machine::dacTo8(frame.dac[i * 3])) | uint32_t(machine::dacTo8(frame.dac[i * 3 + 1])) << 8 |
               uint32_t(machine::dacTo8(frame.dac[i * 3 + 2])) << 16;
    // hashPixels over lut[pixel], eight pixels (a word for each lane) a
    // step, the high half of each word from a table of its own.
    static_assert(64000 % 8 == 0);
    uint64_t lo[256], hi[256];
    for (int i = 0; i < 256; ++i) lo[i] = lut[i], hi[i] = uint64_t(lut[i]) << 32;
    uint64_t l0 = kFnvBasis, l1 = kFnvBasis ^ 1, l2 = kFnvBasis ^ 2, l3 = kFnvBasis ^ 3;
    const uint8_t* p = frame.pixels.data();
    for (size_t i = 0; i < 64000; i += 8) {
      l0 = (l0 ^ (lo[p[i]] | hi[p[i + 1]])) * kFnvPrime;
      l1 = (l1 ^ (lo[p[i + 2]] | hi[p[i + 3]])) * kFnvPrime;
      l2 = (l2 ^ (lo[p[i + 4]] | hi[p[i + 5]])) * kFnvPrime;
      l3 = (l3 ^ (lo[p[i + 6]] | hi[p[i + 7]])) * kFnvPrime;
    }
    return finishHash(l0, l1, l2, l3, 0, 64000);
  }
  // Text: the 720 x 400 picture as renderRgb draws it, a line of pixels at
  // a time (360 words a line: each line starts again at lane 0).
  const machine::Frame& f = frame;
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i)
    lut[i] = uint32_t(machine::dacTo8(f.dac[i * 3])) | uint32_t(machine::dacTo8(f.dac[i * 3 + 1])) << 8 |
             uint32_t(machine::dacTo8(f.dac[i * 3 + 2])) << 16;
  uint64_t l0 = kFnvBasis, l1 = kFnvBasis ^ 1, l2 = kFnvBasis ^ 2, l3 = kFnvBasis ^ 3;
  uint32_t line[720];
  for (int row = 0; row < 25; ++row) {
    for (int y = 0; y < 16; ++y) {
      for (int col = 0; col < 80; ++col) {
        const uint8_t ch = f.pixels[(row * 80 + col) * 2];
        const uint8_t attr = f.pixels[(row * 80 + col) * 2 + 1];
        const uint8_t fg = attr & 0x0F;
        const uint8_t bg = f.blink_attribute ? (attr >> 4) & 7 : attr >> 4;
        const bool hidden = f.blink_attribute && (attr & 0x80) && !f.blink_phase_on;
        const bool line_char = ch >= 0xC0 && ch <= 0xDF;  // ninth column repeats the eighth
        const bool cursor_here = f.cursor_shown && row == f.cursor_row && col == f.cursor_col;
        const uint8_t bits = hidden ? 0 : machine::kVgaFont8x16[ch * 16 + y];
        uint16_t row_bits = uint16_t(bits << 1) | ((line_char && (bits & 1)) ? 1 : 0);
        if (cursor_here && y >= f.cursor_start && y <= f.cursor_end) row_bits = 0x1FF;
        const uint32_t fgc = lut[f.attr_palette[fg]], bgc = lut[f.attr_palette[bg]];
        for (int x = 0; x < 9; ++x) line[col * 9 + x] = (row_bits & (0x100 >> x)) ? fgc : bgc;
      }
      for (int w = 0; w < 360; w += 4) {
        l0 = (l0 ^ (uint64_t(line[2 * w]) | uint64_t(line[2 * w + 1]) << 32)) * kFnvPrime;
        l1 = (l1 ^ (uint64_t(line[2 * w + 2]) | uint64_t(line[2 * w + 3]) << 32)) * kFnvPrime;
        l2 = (l2 ^ (uint64_t(line[2 * w + 4]) | uint64_t(line[2 * w + 5]) << 32)) * kFnvPrime;
        l3 = (l3 ^ (uint64_t(line[2 * w + 6]) | uint64_t(line[2 * w + 7]) << 32)) * kFnvPrime;
      }
    }
  }
  return finishHash(l0, l1, l2, l3, 0, 720 * 400);
}

std::string frameHashLine(const machine::Frame& f) { return frameHashLine(f, frameHash(f)); }

std::string frameHashLine(const machine::Frame& f, uint64_t hash) {
  char line[80];
  std::snprintf(line, sizeof line, "%llu %.6f %016llx\n", (unsigned long long)f.index, double(f.time_ns) / 1e9,
                (unsigned long long)hash);
  return line;
}

}  // namespace host
