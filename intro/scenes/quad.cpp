// Quad polygon filler. Each call walks the four edges into a table of two x
// positions a row (entry 0 from edges that run up the screen or lie flat,
// entry 1 from edges that run down) and fills every row between them.
#include "intro/scenes/quad.h"

#include <cstring>

pc::FarPtr DrawTarget;

namespace {

constexpr int16_t kLastRow = 199;
constexpr int16_t kLastColumn = 319;

int16_t ClampX(int16_t x) {
  if (x <= int16_t(ClipLeft)) return int16_t(ClipLeft);
  if (x >= kLastColumn) return kLastColumn;
  return x;
}

}  // namespace

void InitQuads() { DrawTarget = pc::FarPtr{0xA000, 0x0000}; }

void FillSpan(uint16_t a, uint16_t b, uint16_t y, uint8_t colour) {
  if (a == 0 || b == 0) return;
  const uint16_t lo = a < b ? a : b;
  const uint16_t hi = a < b ? b : a;
  // One pixel more on the left than the two positions: columns lo-1 to hi.
  uint16_t count = uint16_t(hi - lo + 2);
  uint16_t ofs = uint16_t(DrawTarget.ofs + y * 320 + lo - 1);
  const uint16_t pair = uint16_t(colour | (colour << 8));
  // The words that end before the machine's next event go at once.
  pc::BusRun run;
  uint8_t* span = run.writes({DrawTarget.seg, ofs}, count, 2);
  while (count >= 2) {
    const uint32_t n = run.passesBeforeEvent(count / 2u);
    if (n == 0) {
      pc::pokew(DrawTarget.seg, ofs, pair);
      count = uint16_t(count - 2);
      ofs = uint16_t(ofs + 2);
      span += 2;
      continue;
    }
    std::memset(span, colour, 2 * n);
    run.spend(n);
    count = uint16_t(count - 2 * n);
    ofs = uint16_t(ofs + 2 * n);
    span += 2 * n;
  }
  if (count) pc::poke(DrawTarget.seg, ofs, colour);
}

void DrawQuad(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
              int16_t x4, int16_t y4, int16_t dx, int16_t dy, uint8_t colour) {
  const int16_t xs[4] = {int16_t(x1 + dx), int16_t(x2 + dx), int16_t(x3 + dx), int16_t(x4 + dx)};
  const int16_t ys[4] = {int16_t(y1 + dy), int16_t(y2 + dy), int16_t(y3 + dy), int16_t(y4 + dy)};

  int16_t top = ys[0], bottom = ys[0];
  for (int k = 1; k < 4; ++k) {
    if (ys[k] < top) top = ys[k];
    if (ys[k] > bottom) bottom = ys[k];
  }
  if (top < int16_t(ClipTop)) top = ClipTop;
  if (bottom > kLastRow) bottom = kLastRow;
  if (top > kLastRow || int16_t(ClipTop) > bottom) return;

  int16_t spans[200][2] = {};
  for (int k = 0; k < 4; ++k) {
    const int16_t xa = xs[k], ya = ys[k];
    const int16_t xb = xs[(k + 1) % 4], yb = ys[(k + 1) % 4];
    if (ya == yb) {
      if (ya >= top && ya <= bottom) spans[ya][0] = ClampX(xa);
      continue;
    }
    const int side = ya < yb ? 1 : 0;
    const int16_t step = ya < yb ? 1 : -1;
    const int16_t run = int16_t(yb - ya), rise = int16_t(xb - xa);
    for (int16_t y = ya;; y = int16_t(y + step)) {
      if (y >= top && y <= bottom) {
        // Quirk: the product is formed in a 16-bit register and wraps; an
        // edge with |dx| * |dy| above 32767 gets wrong (but clamped) places.
        const int16_t product = int16_t(uint16_t(int16_t(y - ya)) * uint16_t(rise));
        spans[y][side] = ClampX(int16_t(xa + product / run));
      }
      if (y == yb) break;
    }
  }

  for (int16_t y = top; y <= bottom; ++y)
    FillSpan(uint16_t(spans[y][0]), uint16_t(spans[y][1]), uint16_t(y), colour);
}

void ClearBlock(pc::FarPtr address, uint16_t count) {
  uint16_t ofs = address.ofs;
  for (; count >= 2; count -= 2, ofs += 2) pc::pokew(address.seg, ofs, 0);
  if (count) pc::poke(address.seg, ofs, 0);
}
