#include "host/frame_hash.h"

#include <cstdio>

// On x86-64 the mode 13h hash has a second form, in AVX-512 (see
// graphicsHashesVector), taken where the processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define FRAME_HASH_VECTOR 1
#include <immintrin.h>
#endif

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

// The 24-bit colour of each palette entry, R | G << 8 | B << 16.
void paletteColours(const std::array<uint8_t, 768>& dac, uint32_t (&lut)[256]) {
  for (int i = 0; i < 256; ++i)
    lut[i] = uint32_t(machine::dacTo8(dac[i * 3])) | uint32_t(machine::dacTo8(dac[i * 3 + 1])) << 8 |
             uint32_t(machine::dacTo8(dac[i * 3 + 2])) << 16;
}

// Mode 13h: the four lanes over the 64000 pixels, eight pixels (a word for
// each lane) a step, the high half of each word from a table of its own.
// Bound by its table reads: two a pixel.
uint64_t graphicsHashPortable(const machine::Frame& frame) {
  uint32_t lut[256];
  paletteColours(frame.dac, lut);
  static_assert(64000 % 64 == 0);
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

#ifdef FRAME_HASH_VECTOR
#define FRAME_HASH_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))

// One component of 64 pixels from its table: entries 0-127 from the first
// two registers, 128-255 from the others, chosen by the index's top bit.
FRAME_HASH_TARGET inline __m512i look(const __m512i (&table)[4], __m512i index, __mmask64 upper) {
  return _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[0], index, table[1]),
                                _mm512_permutex2var_epi8(table[2], index, table[3]));
}

// The lower and upper 256 bits (as a shuffle: the header's cast and
// extract pass an undefined value that sets off GCC 12's -Wuninitialized).
typedef int64_t Words8 __attribute__((vector_size(64)));
FRAME_HASH_TARGET inline __m256i lowerHalf(__m512i v) {
  return __m256i(__builtin_shufflevector(Words8(v), Words8(v), 0, 1, 2, 3));
}
FRAME_HASH_TARGET inline __m256i upperHalf(__m512i v) {
  return __m256i(__builtin_shufflevector(Words8(v), Words8(v), 4, 5, 6, 7));
}

// One step of the four lanes.
FRAME_HASH_TARGET inline __m256i step(__m256i lanes, __m256i words, __m256i prime) {
  return _mm256_mullo_epi64(_mm256_xor_si256(lanes, words), prime);
}

// The same hash with AVX-512's byte permutes for the palette, 64 pixels a
// step, for N frames at once: each frame's four lanes are the four words of
// one 256-bit register, so each step of its lanes is one xor and one
// multiply, and the table reads are gone. One frame alone is bound by its
// lanes' chain of multiplies; the chains of several frames fill the gaps in
// each other's, and what bounds them then is the permutes.
template <size_t N>
FRAME_HASH_TARGET void graphicsHashesVector(const machine::Frame* const* frames, uint64_t* out) {
  // Each colour component of each frame as a table of 256 bytes, in four
  // registers.
  __m512i table[N][3][4];
  for (size_t n = 0; n < N; ++n) {
    alignas(64) uint8_t component[3][256];
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) component[c][i] = machine::dacTo8(frames[n]->dac[i * 3 + c]);
    for (int c = 0; c < 3; ++c)
      for (int q = 0; q < 4; ++q) table[n][c][q] = _mm512_load_si512(component[c] + 64 * q);
  }
  // The unpacks below work within each 128-bit quarter: what they make of
  // bytes 16j + 4m .. 16j + 4m + 3 is quarter j of register m. So the pixels
  // go in with each quarter's four groups of four swapped with the others'
  // (group m of quarter j from group j of quarter m), and each register
  // comes out with sixteen pixels in order: two steps of the lanes.
  alignas(64) uint8_t order[64];
  for (int j = 0; j < 4; ++j)
    for (int m = 0; m < 4; ++m)
      for (int t = 0; t < 4; ++t) order[16 * j + 4 * m + t] = uint8_t(16 * m + 4 * j + t);
  const __m512i swap_groups = _mm512_load_si512(order);
  const __m512i zero = _mm512_setzero_si512();
  const __m256i prime = _mm256_set1_epi64x(int64_t(kFnvPrime));
  __m256i lanes[N];
  for (size_t n = 0; n < N; ++n)
    lanes[n] = _mm256_setr_epi64x(int64_t(kFnvBasis), int64_t(kFnvBasis ^ 1), int64_t(kFnvBasis ^ 2),
                                  int64_t(kFnvBasis ^ 3));
  for (size_t i = 0; i < 64000; i += 64) {
    for (size_t n = 0; n < N; ++n) {
      // (The zero-masked permute: the plain one passes GCC 12 an undefined value.)
      const __m512i index =
          _mm512_maskz_permutexvar_epi8(~__mmask64(0), swap_groups, _mm512_loadu_si512(frames[n]->pixels.data() + i));
      const __mmask64 upper = _mm512_movepi8_mask(index);
      const __m512i r = look(table[n][0], index, upper), g = look(table[n][1], index, upper),
                    b = look(table[n][2], index, upper);
      const __m512i rg_lo = _mm512_unpacklo_epi8(r, g), rg_hi = _mm512_unpackhi_epi8(r, g);
      const __m512i b_lo = _mm512_unpacklo_epi8(b, zero), b_hi = _mm512_unpackhi_epi8(b, zero);
      // Pixels 0-15, 16-31, 32-47 and 48-63 of the 64, as R | G << 8 | B << 16.
      const __m512i p0 = _mm512_unpacklo_epi16(rg_lo, b_lo), p1 = _mm512_unpackhi_epi16(rg_lo, b_lo);
      const __m512i p2 = _mm512_unpacklo_epi16(rg_hi, b_hi), p3 = _mm512_unpackhi_epi16(rg_hi, b_hi);
      __m256i l = lanes[n];
      l = step(step(l, lowerHalf(p0), prime), upperHalf(p0), prime);
      l = step(step(l, lowerHalf(p1), prime), upperHalf(p1), prime);
      l = step(step(l, lowerHalf(p2), prime), upperHalf(p2), prime);
      lanes[n] = step(step(l, lowerHalf(p3), prime), upperHalf(p3), prime);
    }
  }
  for (size_t n = 0; n < N; ++n) {
    alignas(32) uint64_t l[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), lanes[n]);
    out[n] = finishHash(l[0], l[1], l[2], l[3], 0, 64000);
  }
}

bool hasVectorHash() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}
#endif

// Up to four mode 13h frames, the vector form's way where the processor has
// it.
void graphicsHashes(const machine::Frame* const* frames, size_t n, uint64_t* out) {
#ifdef FRAME_HASH_VECTOR
  if (hasVectorHash()) {
    switch (n) {
      case 1: return graphicsHashesVector<1>(frames, out);
      case 2: return graphicsHashesVector<2>(frames, out);
      case 3: return graphicsHashesVector<3>(frames, out);
      case 4: return graphicsHashesVector<4>(frames, out);
    }
  }
#endif
  for (size_t i = 0; i < n; ++i) out[i] = graphicsHashPortable(*frames[i]);
}

// Text: the 720 x 400 picture as renderRgb draws it, a line of pixels at a
// time (360 words a line: each line starts again at lane 0).
uint64_t textHash(const machine::Frame& f) {
  uint32_t lut[256];
  paletteColours(f.dac, lut);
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

}  // namespace

uint64_t frameHash(const machine::Frame& frame) {
  uint64_t hash = 0;
  const machine::Frame* one = &frame;
  frameHashes(&one, 1, &hash);
  return hash;
}

void frameHashes(const machine::Frame* const* frames, size_t n, uint64_t* out) {
  // The mode 13h frames four at a time, the text ones one by one.
  const machine::Frame* group[FrameHasher::kBatch];
  size_t at[FrameHasher::kBatch], grouped = 0;
  uint64_t hashes[FrameHasher::kBatch];
  auto hashGroup = [&] {
    graphicsHashes(group, grouped, hashes);
    for (size_t g = 0; g < grouped; ++g) out[at[g]] = hashes[g];
    grouped = 0;
  };
  for (size_t i = 0; i < n; ++i) {
    if (frames[i]->mode != machine::VideoMode::Graphics320x200) {
      out[i] = textHash(*frames[i]);
      continue;
    }
    group[grouped] = frames[i];
    at[grouped++] = i;
    if (grouped == FrameHasher::kBatch) hashGroup();
  }
  hashGroup();
}

void FrameHasher::add(const machine::Frame& frame) {
  const Stamp stamp{frame.index, frame.time_ns};
  if (last_ >= 0 && machine::samePicture(frame, slots_[size_t(last_)])) {
    if (pending_ == 0) {
      done_(stamp, last_hash_);
      return;
    }
    waiting_.push_back({stamp, pending_ - 1});
    // A still picture after a new one: its lines go out now and then, not
    // kept for as long as the picture stays.
    if (waiting_.size() >= kMostWaiting) flush();
    return;
  }
  if (pending_ == kBatch) flush();
  // The slots go round: the pictures waiting are the pending_ slots up to
  // the last one, so the slot after it is free.
  const size_t slot = last_ < 0 ? 0 : (size_t(last_) + 1) % kBatch;
  slots_[slot] = frame;
  pending_slot_[pending_] = slot;
  waiting_.push_back({stamp, pending_++});
  last_ = int(slot);
}

void FrameHasher::flush() {
  if (pending_ == 0) return;
  const machine::Frame* frames[kBatch];
  uint64_t hashes[kBatch];
  for (size_t p = 0; p < pending_; ++p) frames[p] = &slots_[pending_slot_[p]];
  frameHashes(frames, pending_, hashes);
  last_hash_ = hashes[pending_ - 1];
  pending_ = 0;
  for (const Waiting& w : waiting_) done_(w.stamp, hashes[w.pending]);
  waiting_.clear();
}

std::string frameHashLine(const machine::Frame& f) { return frameHashLine({f.index, f.time_ns}, frameHash(f)); }

std::string frameHashLine(FrameHasher::Stamp frame, uint64_t hash) {
  char line[80];
  std::snprintf(line, sizeof line, "%llu %.6f %016llx\n", (unsigned long long)frame.index,
                double(frame.time_ns) / 1e9, (unsigned long long)hash);
  return line;
}

}  // namespace host
