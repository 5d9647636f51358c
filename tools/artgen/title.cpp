// TitlePicture: "bLORVENsQUAD" in bold chrome letters. Each letter is a skeleton of
// rounded strokes; the face reflects a sky-over-desert horizon (blue above a sharp
// white line, warm brown below), the bevels reflect by their slope, and a few white
// glints sit on the upper edges. Colours: 0 black, 40 the dark outline, 41-44 the sky
// (dark blue to white), 45-47 the ground (dark brown to light sand).
#include <algorithm>

#include "art.h"

namespace art {

namespace {

constexpr int kWidth = 251, kHeight = 50;
constexpr double kTop = 7, kBase = 40;  // skeleton rows: cap line and baseline
constexpr double kHalf = 3.3;           // half the stroke width
constexpr double kXHeight = 19;         // skeleton row of the lower-case x height

// One glyph skeleton, drawn with its left edge at x0; returns the skeleton width.
double glyph(std::vector<Segment>& s, char c, double x0) {
  const double T = kTop, B = kBase, M = (kTop + kBase) / 2, X = kXHeight;
  auto path = [&](std::vector<Corner> pts, bool closed) { addPath(s, pts, closed, x0, 0); };
  switch (c) {
    case 'b': {
      const double w = 12;
      path({{0, T, 0}, {0, B, 0}}, false);
      path({{0, X, 0}, {w, X, 7}, {w, B, 7}, {0, B, 0}}, true);
      return w;
    }
    case 'L': {
      const double w = 11;
      path({{0, T, 0}, {0, B, 3}, {w, B, 0}}, false);
      return w;
    }
    case 'O': {
      const double w = 13;
      path({{0, T, 7}, {w, T, 7}, {w, B, 7}, {0, B, 7}}, true);
      return w;
    }
    case 'Q': {
      const double w = 13;
      path({{0, T, 7}, {w, T, 7}, {w, B, 7}, {0, B, 7}}, true);
      path({{w * 0.55, B - 7, 0}, {w + 3.5, B + 2.5, 0}}, false);
      return w + 1.5;
    }
    case 'R': {
      const double w = 12.5;
      path({{0, B, 0}, {0, T, 0}}, false);
      path({{0, T, 0}, {w, T, 6}, {w, M, 6}, {0, M, 0}}, true);
      path({{w * 0.45, M, 0}, {w, B, 0}}, false);
      return w;
    }
    case 'V': {
      const double w = 14;
      path({{0, T, 0}, {w / 2, B, 2}, {w, T, 0}}, false);
      return w;
    }
    case 'E': {
      const double w = 11;
      path({{w, T, 0}, {0, T, 3}, {0, B, 3}, {w, B, 0}}, false);
      path({{0, M, 0}, {w - 2.5, M, 0}}, false);
      return w;
    }
    case 'N': {
      const double w = 13;
      path({{0, B, 0}, {0, T, 2}, {w, B, 2}, {w, T, 0}}, false);
      return w;
    }
    case 's': {
      const double w = 11, mid = (X + B) / 2;
      path({{w, X, 0}, {0, X, 5}, {0, mid, 5}, {w, mid, 5}, {w, B, 5}, {0, B, 0}}, false);
      return w;
    }
    case 'U': {
      const double w = 12.5;
      path({{0, T, 0}, {0, B, 7}, {w, B, 7}, {w, T, 0}}, false);
      return w;
    }
    case 'A': {
      const double w = 13;
      path({{0, B, 0}, {0, T, 7}, {w, T, 7}, {w, B, 0}}, false);
      path({{0, M + 2, 0}, {w, M + 2, 0}}, false);
      return w;
    }
    case 'D': {
      const double w = 12.5;
      path({{0, T, 0}, {w, T, 8}, {w, B, 8}, {0, B, 0}}, true);
      return w;
    }
  }
  return 0;
}

// The environment the chrome reflects, by the height t of the reflected ray:
// t < 0.5 sky (dark blue at the top to white at the horizon), t >= 0.5 ground.
int environment(double t) {
  if (t < 0.5) {
    double u = t / 0.5;  // 0 top of the sky .. 1 horizon
    return u < 0.30 ? 41 : u < 0.62 ? 42 : u < 0.86 ? 43 : 44;
  }
  double u = (t - 0.5) / 0.5;  // 0 horizon .. 1 bottom
  return u < 0.40 ? 45 : u < 0.75 ? 46 : 47;
}

}  // namespace

vgp::IndexedPicture drawTitle() {
  vgp::IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.pixels.assign(kWidth * kHeight, 0);
  p.palette[40] = {5, 6, 16};
  p.palette[41] = {10, 16, 38};
  p.palette[42] = {22, 34, 54};
  p.palette[43] = {40, 52, 63};
  p.palette[44] = {63, 63, 63};
  p.palette[45] = {20, 10, 8};
  p.palette[46] = {40, 24, 14};
  p.palette[47] = {60, 46, 28};

  const char* name = "bLORVENsQUAD";
  double gap = 0;  // set below so that the name fills the width with a margin of 2 pixels
  std::vector<double> widths;
  double total = 0;
  {
    std::vector<Segment> scratch;
    for (const char* c = name; *c; ++c) widths.push_back(glyph(scratch, *c, 0));
    for (double w : widths) total += w;
    double room = kWidth - 4 - 2 * (kHalf + 0.45);
    gap = std::min(2 * kHalf + 2.5, (room - total) / (widths.size() - 1));
    total += gap * (widths.size() - 1);
  }
  std::vector<Segment> strokes;
  double x = (kWidth - total) / 2;
  for (size_t i = 0; name[i]; ++i) {
    glyph(strokes, name[i], x);
    x += widths[i] + gap;
  }

  const double bevel = 1.9;  // width of the sloping rim
  for (int y = 0; y < kHeight; ++y) {
    for (int xx = 0; xx < kWidth; ++xx) {
      const double px = xx + 0.5, py = y + 0.5;
      double vx, vy;
      double d = nearest(strokes, px, py, &vx, &vy);
      if (d > kHalf + 0.45) continue;
      if (d > kHalf - 0.55) {  // the thin dark outline that also smooths the edge
        p.pixels[y * kWidth + xx] = 40;
        continue;
      }
      // Face: the reflected horizon runs across the letters at their middle height.
      double t = (py - (kTop - kHalf)) / (kBase - kTop + 2 * kHalf);
      double inset = kHalf - 0.55 - d;
      if (inset < bevel && d > 1e-6) {
        // Bevel: its slope tilts the reflection toward the side it faces. Upper
        // edges see the sky, lower ones the ground.
        double ny = vy / d, nx = vx / d;
        double slope = 1 - inset / bevel;
        t += 0.55 * slope * ny;
        t += 0.15 * slope * nx;
        if (ny < -0.5 && nx < 0.3 && slope > 0.3) t = std::min(t, 0.49);
      }
      p.pixels[y * kWidth + xx] = uint8_t(environment(std::clamp(t, 0.0, 1.0)));
    }
  }

  // Glints: small four-pointed stars on a few upper-left corners.
  const struct { int x, y, arm; } glints[] = {{0, 0, 5}, {0, 0, 4}, {0, 0, 6}};
  const int glintLetters[] = {2, 7, 10};  // O, s, A
  double gx = (kWidth - total) / 2;
  for (int g = 0, i = 0; name[i]; ++i) {
    if (g < 3 && int(i) == glintLetters[g]) {
      int cx = int(gx + 2), cy = int(name[i] == 's' ? kXHeight - 1 : kTop - 1);
      int arm = glints[g].arm;
      for (int k = -arm; k <= arm; ++k) {
        for (auto [ax, ay] : {std::pair{cx + k, cy}, std::pair{cx, cy + k}}) {
          if (ax < 0 || ay < 0 || ax >= kWidth || ay >= kHeight) continue;
          int dist = std::abs(k);
          uint8_t c = dist <= arm / 2 ? 44 : 43;
          p.pixels[ay * kWidth + ax] = c;
        }
      }
      ++g;
    }
    gx += widths[i] + gap;
  }
  return p;
}

}  // namespace art
