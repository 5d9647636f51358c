// LogoPicture: a gold shield with a raised "bQ" monogram, lit from the top left.
// Drawn as a height field (bevelled rim, sunken field, bevelled letters), shaded with
// a diffuse and a specular term and mapped onto the gold ramp: entry 16 is the
// highlight, 17-30 run from pale gold through gold to dark brown.
#include <algorithm>

#include "art.h"

namespace art {

namespace {

constexpr int kWidth = 91, kHeight = 73;

struct Emblem {
  std::vector<Segment> outline;  // closed shield boundary
  std::vector<Segment> letters;  // monogram skeleton

  Emblem() {
    addPath(outline, {{2.5, 2.5, 7}, {88.5, 2.5, 7}, {88.5, 42, 16}, {45.5, 71, 3}, {2.5, 42, 16}}, true);
    // "b": stem and bowl.
    addPath(letters, {{19, 11, 0}, {19, 46, 0}}, false);
    addPath(letters, {{19, 26, 0}, {37, 26, 9}, {37, 46, 9}, {19, 46, 0}}, true);
    // "Q": a rounded box and its tail.
    addPath(letters, {{47, 11, 10}, {71, 11, 10}, {71, 46, 10}, {47, 46, 10}}, true);
    addPath(letters, {{60, 37, 0}, {72, 52, 0}}, false);
  }

  bool inside(double x, double y) const {
    bool in = false;
    for (const Segment& s : outline)
      if ((s.y0 > y) != (s.y1 > y) && x < s.x0 + (y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0)) in = !in;
    return in;
  }

  // Height above the background; negative outside the shield.
  double height(double x, double y) const {
    if (!inside(x, y)) return -1;
    double d = nearest(outline, x, y);
    double h = 0.9 * smoothstep(0, 3.5, d);       // outer bevel up to the rim
    h -= 0.45 * smoothstep(5.5, 7.5, d);          // step down into the field
    double dl = 4.6 - nearest(letters, x, y);     // inside the letter strokes when positive
    if (dl > 0) h = std::max(h, 0.45 + 0.75 * smoothstep(0, 2.6, dl));
    return h;
  }
};

}  // namespace

vgp::IndexedPicture drawLogo() {
  vgp::IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.pixels.assign(kWidth * kHeight, 0);
  p.palette[16] = {63, 61, 51};
  // The gold ramp bends through saturated gold on its way from pale gold to dark
  // brown, so that the mid tones read as metal rather than olive grey.
  ramp(p, 17, 20, {59, 56, 44}, {58, 48, 24});
  ramp(p, 20, 24, {58, 48, 24}, {45, 32, 10});
  ramp(p, 24, 30, {45, 32, 10}, {9, 4, 0});

  const Emblem emblem;
  const double lx = -1, ly = -1.1, lz = 1.25;  // light from the top left, in front
  const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
  double hx = lx / ll, hy = ly / ll, hz = lz / ll + 1;  // half vector towards the viewer
  const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  hx /= hl, hy /= hl, hz /= hl;

  const int ss = 4;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double sum = 0;
      bool specular = false;
      for (int j = 0; j < ss; ++j) {
        for (int i = 0; i < ss; ++i) {
          double sx = x + (i + 0.5) / ss, sy = y + (j + 0.5) / ss;
          double h = emblem.height(sx, sy);
          if (h < 0) continue;
          const double e = 0.35, relief = 4.0;
          double gx = (std::max(0.0, emblem.height(sx + e, sy)) - std::max(0.0, emblem.height(sx - e, sy))) / (2 * e);
          double gy = (std::max(0.0, emblem.height(sx, sy + e)) - std::max(0.0, emblem.height(sx, sy - e))) / (2 * e);
          double nx = -gx * relief, ny = -gy * relief, nz = 1;
          double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
          nx /= nl, ny /= nl, nz /= nl;
          double diffuse = std::max(0.0, (nx * lx + ny * ly + nz * lz) / ll);
          double s = std::pow(std::max(0.0, nx * hx + ny * hy + nz * hz), 40);
          // The sunken field: darker, brushed with fine diagonal lines, and shadowed
          // where the letters or the rim stand between it and the light.
          double shade = 1;
          if (h < 0.5) {
            shade = 0.78 + 0.08 * std::sin((sx + sy) * 2.2);
            if (emblem.height(sx - 1.8, sy - 1.8) > h + 0.3) shade *= 0.55;
          }
          double v = (0.02 + 0.9 * diffuse) * shade * (1.12 - 0.4 * sy / kHeight) + 0.8 * s;
          if (v > 1.05) specular = true;
          sum += std::min(v, 1.0);
        }
      }
      double v = sum / (ss * ss);
      if (v < 0.06) continue;
      uint8_t c = (specular && v > 0.97) ? 16 : uint8_t(30 - std::min(13, int(v * 14)));
      p.pixels[y * kWidth + x] = c;
    }
  }
  return p;
}

}  // namespace art
