// Trigonometric tables, integer rotation and projection, and the key sort.
// The tables are the only real-number work: 512 values at start-up. All the
// per-frame work is 16- and 32-bit integer arithmetic, as the 486 did it.
#include "intro/support/geometry.h"

#include "runtime/rtl.h"

int16_t CosTable[256];
int16_t SinTable[256];
int16_t SortKeys[101];
int16_t SortValues[101];

void InitTables() {
  // Both tables are negated: entry 0 of CosTable is -128, entry 64 of
  // SinTable is -128. RotatePoint relies on it (three half turns cancel).
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < 256; ++i) {
    CosTable[i] = int16_t(rtl::Round(-double(TableScale) * rtl::Cos(i * pi / 128.0)));
    SinTable[i] = int16_t(rtl::Round(-double(TableScale) * rtl::Sin(i * pi / 128.0)));
  }
  for (int i = 0; i <= 100; ++i) {
    SortKeys[i] = 0;
    SortValues[i] = 0;
  }
}

namespace {

void SortRange(int16_t lo, int16_t hi) {
  int16_t i = lo, j = hi;
  const int16_t pivot = SortKeys[(lo + hi) / 2];
  do {
    while (SortKeys[i] < pivot) ++i;
    while (pivot < SortKeys[j]) --j;
    if (i <= j) {
      int16_t k = SortKeys[i];
      SortKeys[i] = SortKeys[j];
      SortKeys[j] = k;
      int16_t v = SortValues[i];
      SortValues[i] = SortValues[j];
      SortValues[j] = v;
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) SortRange(lo, j);
  if (i < hi) SortRange(i, hi);
}

// A product or sum that the 486 code formed in a 16-bit register.
inline int32_t word(int32_t v) { return int16_t(uint16_t(v)); }

}  // namespace

void SortByKey(int16_t n) {
  if (n < 1) return;
  SortRange(1, n > 100 ? int16_t(100) : n);
}

void RotatePoint(int16_t& x, int16_t& y, int16_t& z, uint8_t a1, uint8_t a2, uint8_t a3) {
  const int32_t c1 = CosTable[a1], s1 = SinTable[a1];
  const int32_t c2 = CosTable[a2], s2 = SinTable[a2];
  const int32_t c3 = CosTable[a3], s3 = SinTable[a3];
  const int32_t ix = x, iy = y, iz = z;
  // Quirk: a table entry times an input coordinate, and the sums of steps
  // u and w, are 16-bit quantities; the callers' figures (|x| + |z| <= 255,
  // |y| <= 255) never reach the wrap. The rest is 32-bit.
  const int32_t u = word(word(c2 * ix) - word(s2 * iz)) / TableScale;
  const int32_t v = (word(c3 * iy) - s3 * u) / TableScale;
  const int32_t w = word(word(c2 * iz) + word(s2 * ix)) / TableScale;
  x = int16_t((word(s3 * iy) + c3 * u) / TableScale);
  y = int16_t((c1 * v + s1 * w) / TableScale);
  z = int16_t((c1 * w - s1 * v) / TableScale);
}

void ProjectPoint(int16_t& sx, int16_t& sy, int16_t x, int16_t y, int16_t z) {
  if (z == int16_t(ViewDistance)) {
    sx = -1;
    sy = -1;
    return;
  }
  const int32_t d = int32_t(z) - ViewDistance;
  sx = int16_t(int32_t(x) * ViewDistance / d);
  sy = int16_t(int32_t(y) * ViewDistance / d);
}
