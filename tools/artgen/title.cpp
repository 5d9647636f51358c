// TitlePicture: "bLORVENsQUAD" in bold, slanted chrome letters. Each letter is a
// skeleton of rounded strokes, sheared forward; the face reflects a sky-over-desert
// horizon (dark blue at the top, white at the horizon line, warm brown below it,
// light sand at the bottom), the upper bevels catch the sky and the lower ones the
// ground, a one-pixel dark outline keeps every letter apart from the next, and a few
// white glints sit on upper corners. Colours: 0 black, 40 the dark outline, 41-44
// the sky (dark blue to white), 45-47 the ground (dark brown to light sand).
#include <algorithm>

#include "art.h"

namespace art {

namespace {

constexpr int kWidth = 251, kHeight = 50;
constexpr double kTop = 8.5, kBase = 40.5;  // skeleton rows: cap line and baseline
constexpr double kHalf = 2.7;               // half the stroke width
constexpr double kOutline = 0.9;            // the dark rim outside the stroke
constexpr double kXHeight = 21;             // skeleton row of the lower-case x height
constexpr double kSlant = 0.16;             // forward shear, pixels per row
constexpr double kGap = 2.0;                // black between two letters' outlines

// One glyph skeleton, drawn with its left edge at x0; returns the skeleton width.
double glyph(std::vector<Segment>& s, char c, double x0) {
  const double T = kTop, B = kBase, M = (kTop + kBase) / 2 - 1, X = kXHeight;
  auto path = [&](std::vector<Corner> pts, bool closed) { addPath(s, pts, closed, x0, 0); };
  switch (c) {
    case 'b': {
      const double w = 9.5;
      path({{0, T, 0}, {0, B, 0}}, false);
      path({{0, X, 0}, {w, X, 6}, {w, B, 6}, {0, B, 0}}, true);
      return w;
    }
    case 'L': {
      const double w = 9;
      path({{0, T, 0}, {0, B, 2}, {w, B, 0}}, false);
      return w;
    }
    case 'O': {
      const double w = 11.5;
      path({{0, T, 6.2}, {w, T, 6.2}, {w, B, 6.2}, {0, B, 6.2}}, true);
      return w;
    }
    case 'Q': {
      const double w = 11.5;
      path({{0, T, 6.2}, {w, T, 6.2}, {w, B, 6.2}, {0, B, 6.2}}, true);
      path({{w * 0.5, B - 8, 0}, {w + 1.5, B + 1.5, 0}}, false);
      return w;
    }
    case 'R': {
      const double w = 10.5;
      path({{0, B, 0}, {0, T, 0}}, false);
      path({{0, T, 0}, {w, T, 5.5}, {w, M, 5.5}, {0, M, 0}}, true);
      path({{w * 0.35, M, 0}, {w, B, 0}}, false);
      return w;
    }
    case 'V': {
      const double w = 12;
      path({{0, T, 0}, {w / 2, B, 1.5}, {w, T, 0}}, false);
      return w;
    }
    case 'E': {
      const double w = 9;
      path({{w, T, 0}, {0, T, 2}, {0, B, 2}, {w, B, 0}}, false);
      path({{0, M, 0}, {w - 1.5, M, 0}}, false);
      return w;
    }
    case 'N': {
      const double w = 11;
      path({{0, B, 0}, {0, T, 1.5}, {w, B, 1.5}, {w, T, 0}}, false);
      return w;
    }
    case 's': {
      const double w = 9, mid = (X + B) / 2;
      path({{w, X, 0}, {0, X, 4.5}, {0, mid, 4.5}, {w, mid, 4.5}, {w, B, 4.5}, {0, B, 0}}, false);
      return w;
    }
    case 'U': {
      const double w = 10.5;
      path({{0, T, 0}, {0, B, 6}, {w, B, 6}, {w, T, 0}}, false);
      return w;
    }
    case 'A': {
      const double w = 11.5;
      path({{0, B, 0}, {0, T, 6.2}, {w, T, 6.2}, {w, B, 0}}, false);
      path({{0, M + 2, 0}, {w, M + 2, 0}}, false);
      return w;
    }
    case 'D': {
      const double w = 10.5;
      path({{0, T, 0}, {w, T, 7}, {w, B, 7}, {0, B, 0}}, true);
      return w;
    }
  }
  return 0;
}

// The environment the chrome reflects, by the height t of the reflected ray:
// t < 0.52 sky (dark blue at the top to white at the horizon), beyond it ground.
int environment(double t) {
  const double horizon = 0.52;
  if (t < horizon) {
    double u = t / horizon;  // 0 top of the sky .. 1 horizon
    return u < 0.34 ? 41 : u < 0.66 ? 42 : u < 0.90 ? 43 : 44;
  }
  double u = (t - horizon) / (1 - horizon);  // 0 horizon .. 1 bottom
  return u < 0.38 ? 45 : u < 0.74 ? 46 : 47;
}

// Forward shear about the baseline.
Segment sheared(Segment s) {
  s.x0 += (kBase - s.y0) * kSlant;
  s.x1 += (kBase - s.y1) * kSlant;
  return s;
}

}  // namespace

vgp::IndexedPicture drawTitle() {
  vgp::IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.pixels.assign(kWidth * kHeight, 0);
  p.palette[40] = {4, 5, 14};
  p.palette[41] = {8, 14, 36};
  p.palette[42] = {20, 32, 54};
  p.palette[43] = {40, 52, 63};
  p.palette[44] = {63, 63, 63};
  p.palette[45] = {22, 11, 6};
  p.palette[46] = {42, 25, 12};
  p.palette[47] = {61, 48, 28};

  const char* name = "bLORVENsQUAD";
  const double reach = kHalf + kOutline;  // from the skeleton to the outline's edge
  std::vector<double> widths;
  double total = 0;
  {
    std::vector<Segment> scratch;
    for (const char* c = name; *c; ++c) widths.push_back(glyph(scratch, *c, 0));
    for (double w : widths) total += w;
  }
  const double advance = 2 * reach + kGap;  // skeleton to skeleton between letters
  total += advance * (widths.size() - 1);
  const double shear = (kBase - kTop + kHalf) * kSlant;  // how far the cap line leans right
  const double left = (kWidth - total - shear) / 2;  // the first skeleton's left edge
  if (left - reach < 1) throw vgp::Error("title lettering is wider than the picture");

  std::vector<Segment> strokes;
  std::vector<double> starts;
  double x = left;
  for (size_t i = 0; name[i]; ++i) {
    starts.push_back(x);
    std::vector<Segment> g;
    glyph(g, name[i], x);
    for (const Segment& s : g) strokes.push_back(sheared(s));
    x += widths[i] + advance;
  }

  const double bevel = 1.6;  // width of the sloping rim inside the outline
  for (int y = 0; y < kHeight; ++y) {
    for (int xx = 0; xx < kWidth; ++xx) {
      const double px = xx + 0.5, py = y + 0.5;
      double vx, vy;
      double d = nearest(strokes, px, py, &vx, &vy);
      if (d > reach) continue;
      if (d > kHalf) {
        p.pixels[y * kWidth + xx] = 40;
        continue;
      }
      // Face: the reflected horizon runs across the letters a little below the middle.
      double t = (py - (kTop - kHalf)) / (kBase - kTop + 2 * kHalf);
      double inset = kHalf - d;
      if (inset < bevel && d > 1e-6) {
        // Bevel: upper edges look up into the sky, lower ones down at the ground.
        double ny = vy / d;
        double slope = 1 - inset / bevel;
        if (ny < -0.45 && t < 0.52) t = t * (1 - 0.5 * slope) + 0.40 * slope;  // bright sky rim
        else if (ny > 0.45 && t > 0.56) t += 0.25 * slope;                 // sunlit sand rim
      }
      p.pixels[y * kWidth + xx] = uint8_t(environment(std::clamp(t, 0.0, 1.0)));
    }
  }

  // Glints: small four-pointed stars on the upper-left corners of a few letters.
  const int glintLetters[] = {2, 7, 10};  // O, s, A
  const int arms[] = {5, 4, 6};
  for (int g = 0; g < 3; ++g) {
    int i = glintLetters[g];
    double top = name[i] == 's' ? kXHeight : kTop;
    int cx = int(starts[i] + (kBase - top) * kSlant + 1.5);
    int cy = int(top - kHalf + 0.5);
    int arm = arms[g];
    for (int k = -arm; k <= arm; ++k) {
      for (auto [ax, ay] : {std::pair{cx + k, cy}, std::pair{cx, cy + k}}) {
        if (ax < 0 || ay < 0 || ax >= kWidth || ay >= kHeight) continue;
        int dist = std::abs(k);
        uint8_t c = dist <= arm / 2 ? 44 : 43;
        uint8_t& at = p.pixels[ay * kWidth + ax];
        if (dist > arm / 2 && at >= 43) continue;  // the faint tips only show on dark ground
        at = c;
      }
    }
  }
  return p;
}

}  // namespace art
