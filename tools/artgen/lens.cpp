// LensPicture: a ringed planet rising over snowy mountains and a still lake at dusk,
// with a moon, stars and the lights of a small town on the shore: fine detail for the
// lens to enlarge. Rendered in full colour, then reduced to 225 colours by k-means in
// 6-bit RGB with a light error diffusion. Entry 15 is the brightest colour (the lens
// scene writes its line of text in it, on black); entry 25 is left unused (it is the
// picture's run marker, 19h); entry 255 marks 18 faint stars, since the palette load
// never sets that DAC entry and they show whatever colour it had before.
#include <algorithm>
#include <array>

#include "art.h"

namespace art {

namespace {

constexpr int kWidth = 203, kHeight = 107;
constexpr int kHorizon = 78;  // row of the lake's far shore
constexpr int kColours = 225;  // and entry 255 for the specks: 226 in all
constexpr uint8_t kMarker = 0x19, kBright = 15, kSpeck = 255;

struct Rgb { double r, g, b; };
Rgb mix(Rgb a, Rgb b, double t) { return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)}; }
Rgb scale(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

// Value noise on a lattice hashed from the coordinates, and its fractal sum.
double lattice(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}
double noise(double x, double y, int seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  double fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
  return lerp(lerp(lattice(ix, iy, seed), lattice(ix + 1, iy, seed), fx),
              lerp(lattice(ix, iy + 1, seed), lattice(ix + 1, iy + 1, seed), fx), fy);
}
double fbm(double x, double y, int seed, int octaves = 5) {
  double sum = 0, amp = 0.5;
  for (int o = 0; o < octaves; ++o, x *= 2.03, y *= 2.03, amp *= 0.5) sum += amp * noise(x, y, seed + o);
  return sum;
}

// Planet, rings and moon (sky coordinates, in pixels).
constexpr double kPx = 130, kPy = 31, kPr = 23;
constexpr double kRingTilt = 0.28, kRingIn = 1.35, kRingOut = 2.25, kRingAngle = -0.32;

Rgb sky(double x, double y) {
  double t = clamp01(y / kHorizon);
  Rgb top{0.02, 0.02, 0.10}, mid{0.20, 0.08, 0.32}, low{0.85, 0.38, 0.22};
  Rgb c = t < 0.65 ? mix(top, mid, t / 0.65) : mix(mid, low, (t - 0.65) / 0.35);
  // A faint nebula across the upper sky.
  double n = fbm(x * 0.045, y * 0.09, 11);
  double band = std::exp(-std::pow((y - 18 - 0.15 * x) / 14.0, 2));
  c = add(c, scale(Rgb{0.25, 0.08, 0.30}, band * smoothstep(0.45, 0.8, n)));
  return c;
}

// Ring brightness at a distance in planet radii: many fine ringlets with gaps.
double ringDensity(double r) {
  if (r < kRingIn || r > kRingOut) return 0;
  double u = (r - kRingIn) / (kRingOut - kRingIn);
  double d = 0.55 + 0.35 * std::sin(u * 61) * std::sin(u * 23 + 1);
  if (u > 0.58 && u < 0.64) d = 0.05;  // the wide division
  if (u > 0.86 && u < 0.88) d = 0.15;
  return clamp01(d) * smoothstep(0, 0.04, u) * smoothstep(1, 0.96, u);
}

// Planet body colour with lighting from the left; returns false off the disc.
bool planet(double x, double y, Rgb& out) {
  double dx = (x - kPx) / kPr, dy = (y - kPy) / kPr;
  double rr = dx * dx + dy * dy;
  if (rr > 1) return false;
  double z = std::sqrt(1 - rr);
  double lat = dy * std::cos(kRingAngle) + dx * std::sin(kRingAngle);
  double turb = fbm(dx * 3 + 5, lat * 9, 21, 4);
  double bands = std::sin(lat * 17 + turb * 4.5);
  Rgb c = mix(Rgb{0.78, 0.55, 0.32}, Rgb{0.95, 0.85, 0.62}, 0.5 + 0.5 * bands);
  c = mix(c, Rgb{0.55, 0.30, 0.20}, smoothstep(0.6, 0.9, fbm(dx * 6, lat * 14, 31, 3)) * 0.6);
  // A storm oval.
  double sx = (dx + 0.25) / 0.16, sy = (lat - 0.32) / 0.07;
  double storm = std::exp(-(sx * sx + sy * sy));
  c = mix(c, Rgb{0.85, 0.35, 0.20}, storm * 0.8);
  double light = clamp01(-0.72 * dx - 0.35 * dy + 0.6 * z);
  light = 0.04 + 0.96 * std::pow(light, 0.9);
  double limb = std::pow(z, 0.35);
  out = scale(c, light * limb);
  // Shadow of the rings on the southern half.
  double ry = (dy - dx * std::tan(kRingAngle) * 0.0 + 0.08) / kRingTilt;
  double rdist = std::sqrt(dx * dx + ry * ry);
  if (dy > 0.05) out = scale(out, 1 - 0.6 * ringDensity(rdist));
  return true;
}

// Ring colour in front of or behind the planet; alpha 0 where there is no ring.
double ring(double x, double y, bool& front, Rgb& out) {
  double dx = (x - kPx) / kPr, dy = (y - kPy) / kPr;
  double ca = std::cos(kRingAngle), sa = std::sin(kRingAngle);
  double u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
  double r = std::sqrt(u * u + (v / kRingTilt) * (v / kRingTilt));
  double d = ringDensity(r);
  front = v > 0;
  // The planet's shadow falls on the rings behind it, to the right.
  double lit = (u > 0 && std::fabs(v) < 0.9 && !front) ? 0.35 : 1.0;
  out = scale(mix(Rgb{0.75, 0.62, 0.48}, Rgb{0.95, 0.90, 0.80}, clamp01((r - kRingIn) * 1.2)), lit);
  return d * 0.9;
}

double mountain(double x, int layer) {
  if (layer == 0) return 68 - 14 * fbm(x * 0.02 + 3, 0.5, 41) - 10 * std::exp(-std::pow((x - 45) / 22, 2));
  return 74 - 22 * fbm(x * 0.03 + 9, 2.5, 51) * std::exp(-std::pow((x - 150) / 70, 2)) -
         10 * std::exp(-std::pow((x - 20) / 25, 2)) + 4 * std::sin(x * 0.21);
}

Rgb scene(double x, double y, bool reflect);

Rgb skyAndSpace(double x, double y) {
  Rgb c = sky(x, y);
  // Moon, lit from the left, with craters.
  double mx = x - 36, my = y - 19, mr = 7.5;
  double md = std::sqrt(mx * mx + my * my);
  if (md < mr) {
    double crater = fbm(x * 0.6, y * 0.6, 61, 3);
    double lit = clamp01(0.5 - mx / mr * 0.8 + std::sqrt(1 - md * md / (mr * mr)) * 0.4);
    c = mix(c, scale(Rgb{0.85, 0.85, 0.90}, (0.55 + 0.45 * crater) * lit), smoothstep(mr, mr - 0.8, md));
  } else {
    c = add(c, scale(Rgb{0.10, 0.10, 0.18}, std::exp(-(md - mr) / 3.0)));
  }
  bool front;
  Rgb rc, pc;
  double ra = ring(x, y, front, rc);
  if (!front) c = mix(c, rc, ra);
  if (planet(x, y, pc)) c = pc;
  else {
    double dx = (x - kPx) / kPr, dy = (y - kPy) / kPr;
    double rim = std::sqrt(dx * dx + dy * dy) - 1;
    c = add(c, scale(Rgb{0.35, 0.25, 0.15}, std::exp(-rim * 18) * clamp01(-dx + 0.3)));
  }
  if (front) c = mix(c, rc, ra);
  return c;
}

Rgb scene(double x, double y, bool reflect) {
  double far = mountain(x, 0), near = mountain(x, 1);
  if (y < far && y < near) return skyAndSpace(x, y);
  double shadeN = fbm(x * 0.12, y * 0.12, 71, 4);
  if (y >= near) {
    // Near range: dark rock with snow on the slopes that face the sunset light.
    double slope = (mountain(x + 0.5, 1) - mountain(x - 0.5, 1));
    double depth = y - near;
    Rgb rock = mix(Rgb{0.10, 0.06, 0.14}, Rgb{0.03, 0.02, 0.06}, clamp01(depth / 10));
    double snow = smoothstep(0.55, 0.65, shadeN + 0.3 * (1 - clamp01(depth / 5))) * (slope > 0 ? 1 : 0.3);
    Rgb c = mix(rock, Rgb{0.80, 0.62, 0.72}, snow * clamp01(1 - depth / 14));
    return reflect ? scale(c, 0.7) : c;
  }
  // Far range, hazy in the dusk.
  double depth = y - far;
  Rgb rock = mix(Rgb{0.40, 0.22, 0.40}, Rgb{0.22, 0.12, 0.28}, clamp01(depth / 18));
  double ridge = (mountain(x + 0.5, 0) - mountain(x - 0.5, 0)) > 0 ? 1.0 : 0.45;
  double snow = smoothstep(0.55, 0.66, shadeN + 0.35 * (1 - clamp01(depth / 4))) * ridge;
  return mix(rock, Rgb{0.92, 0.70, 0.70}, snow * 0.8);
}

Rgb render(double x, double y) {
  if (y < kHorizon) return scene(x, y, false);
  // The lake: the scene mirrored at the shore, rippled and darkened with distance.
  double dy = y - kHorizon;
  double ripple = std::sin(dy * dy * 0.5 + x * 0.15) * 0.6 * (dy / 30) + (fbm(x * 0.2, dy * 0.9, 81, 3) - 0.5) * 1.5;
  Rgb c = scene(x + ripple, kHorizon - dy * 1.1 - 0.5, true);
  c = scale(mix(c, Rgb{0.05, 0.04, 0.12}, clamp01(dy / 40)), 0.75);
  // Shimmer of the planet's light on the water.
  c = add(c, scale(Rgb{0.35, 0.25, 0.15}, std::exp(-std::pow((x - kPx + 8) / 7, 2)) * smoothstep(0.55, 0.8, noise(x * 0.5, dy * 1.7, 91)) * 0.8));
  return c;
}

// The town on the near shore: towers with lit windows and their reflections.
void drawTown(std::vector<Rgb>& img, Random& rnd) {
  int x = 64;
  while (x < 118) {
    int w = 3 + int(rnd.next() % 4), h = 4 + int(rnd.next() % 9);
    if (x > 84 && x < 96) h += 6;  // a few taller ones in the middle
    for (int yy = kHorizon - h; yy < kHorizon; ++yy)
      for (int xx = x; xx < x + w && xx < kWidth; ++xx) {
        bool window = ((xx - x) % 2 == 1) && ((yy - kHorizon) % 2 == 0) && rnd.next() % 3 != 0;
        Rgb c = window ? (rnd.next() % 5 ? Rgb{1.0, 0.80, 0.35} : Rgb{0.60, 0.90, 1.0}) : Rgb{0.04, 0.03, 0.08};
        img[yy * kWidth + xx] = c;
        int ry = kHorizon + (kHorizon - 1 - yy);
        if (ry < kHeight) img[ry * kWidth + xx] = window ? scale(c, 0.45) : Rgb{0.03, 0.02, 0.07};
      }
    // A beacon on the tallest towers.
    if (h > 12) img[(kHorizon - h - 1) * kWidth + x + w / 2] = Rgb{1.0, 0.2, 0.15};
    x += w + int(rnd.next() % 2);
  }
}

}  // namespace

vgp::IndexedPicture drawLens() {
  Random rnd(0x1e45);
  std::vector<Rgb> img(kWidth * kHeight);
  const int ss = 3;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      Rgb sum{0, 0, 0};
      for (int j = 0; j < ss; ++j)
        for (int i = 0; i < ss; ++i) sum = add(sum, render(x + (i + 0.5) / ss, y + (j + 0.5) / ss));
      img[y * kWidth + x] = scale(sum, 1.0 / (ss * ss));
    }
  drawTown(img, rnd);

  // Stars in the dark sky, away from the planet, the moon and the mountains.
  std::vector<int> starSpots;
  for (int n = 0; n < 4000 && starSpots.size() < 130; ++n) {
    int x = int(rnd.next() % kWidth), y = int(rnd.next() % 58);
    double dx = x - kPx, dy = y - kPy;
    if (std::sqrt(dx * dx + dy * dy) < kRingOut * kPr + 2) continue;
    if (std::hypot(x - 36.0, y - 19.0) < 11 || y >= mountain(x, 0) - 2 || y >= mountain(x, 1) - 2) continue;
    starSpots.push_back(y * kWidth + x);
  }
  for (size_t s = 0; s < starSpots.size(); ++s) {
    double b = 0.35 + 0.65 * rnd.unit();
    Rgb tint = s % 3 == 0 ? Rgb{1.0, 0.85, 0.7} : s % 3 == 1 ? Rgb{0.75, 0.85, 1.0} : Rgb{1, 1, 1};
    img[starSpots[s]] = add(img[starSpots[s]], scale(tint, b));
  }

  // Reduce to 6-bit colours and pick the palette by k-means, seeded deterministically
  // from pixels spread over the picture.
  std::vector<std::array<double, 3>> px(img.size());
  for (size_t i = 0; i < img.size(); ++i) px[i] = {clamp01(img[i].r) * 63, clamp01(img[i].g) * 63, clamp01(img[i].b) * 63};
  std::vector<std::array<double, 3>> centre(kColours);
  for (int k = 0; k < kColours; ++k) centre[k] = px[(size_t(k) * 7919 * 13) % px.size()];
  std::vector<int> label(px.size());
  auto dist2 = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    double dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return 0.30 * dr * dr + 0.59 * dg * dg + 0.11 * db * db;
  };
  for (int iter = 0; iter < 16; ++iter) {
    for (size_t i = 0; i < px.size(); ++i) {
      int best = 0;
      double bd = 1e30;
      for (int k = 0; k < kColours; ++k) {
        double d = dist2(px[i], centre[k]);
        if (d < bd) bd = d, best = k;
      }
      label[i] = best;
    }
    std::vector<std::array<double, 4>> acc(kColours, {0, 0, 0, 0});
    for (size_t i = 0; i < px.size(); ++i) {
      for (int c = 0; c < 3; ++c) acc[label[i]][c] += px[i][c];
      acc[label[i]][3] += 1;
    }
    for (int k = 0; k < kColours; ++k) {
      if (acc[k][3] > 0) {
        for (int c = 0; c < 3; ++c) centre[k][c] = acc[k][c] / acc[k][3];
      } else {  // an empty cluster takes over the worst-served pixel
        size_t worst = 0;
        double wd = -1;
        for (size_t i = 0; i < px.size(); ++i) {
          double d = dist2(px[i], centre[label[i]]);
          if (d > wd) wd = d, worst = i;
        }
        centre[k] = px[worst];
        label[worst] = k;
      }
    }
  }
  std::vector<std::array<int, 3>> pal(kColours);
  for (int k = 0; k < kColours; ++k)
    for (int c = 0; c < 3; ++c) pal[k][c] = std::clamp(int(std::lround(centre[k][c])), 0, 63);
  auto nearestColour = [&](const std::array<double, 3>& v) {
    int best = 0;
    double bd = 1e30;
    for (int k = 0; k < kColours; ++k) {
      double d = dist2(v, {double(pal[k][0]), double(pal[k][1]), double(pal[k][2])});
      if (d < bd) bd = d, best = k;
    }
    return best;
  };

  // Map with a light error diffusion (half of Floyd-Steinberg) against banding.
  std::vector<std::array<double, 3>> work = px;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      auto& v = work[y * kWidth + x];
      int best = nearestColour(v);
      label[y * kWidth + x] = best;
      for (int c = 0; c < 3; ++c) {
        double err = 0.5 * (v[c] - pal[best][c]);
        if (x + 1 < kWidth) work[y * kWidth + x + 1][c] += err * 7 / 16;
        if (y + 1 < kHeight) {
          if (x > 0) work[(y + 1) * kWidth + x - 1][c] += err * 3 / 16;
          work[(y + 1) * kWidth + x][c] += err * 5 / 16;
          if (x + 1 < kWidth) work[(y + 1) * kWidth + x + 1][c] += err * 1 / 16;
        }
      }
    }

  // The 18 specks of entry 255: faint stars of the upper sky, one pixel each, on
  // spots whose eight neighbours are dark sky (no star, no other speck), so that
  // whatever colour the entry has, each reads as a lone star.
  auto brightness = [&](size_t i) { return 0.30 * px[i][0] + 0.59 * px[i][1] + 0.11 * px[i][2]; };
  std::vector<bool> speck(px.size(), false);
  int placed = 0;
  for (size_t s = 0; s < starSpots.size() && placed < 18; ++s) {
    int at = starSpots[s], x = at % kWidth, y = at / kWidth;
    if (y < 1 || y > 11 || x < 2 || x > kWidth - 3) continue;
    bool alone = true;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        size_t n = size_t(at + dy * kWidth + dx);
        if ((dx || dy) && (speck[n] || brightness(n) > 12)) alone = false;
      }
    if (!alone) continue;
    speck[at] = true;
    ++placed;
  }
  if (placed != 18) throw vgp::Error("lens picture: not enough room for the 18 specks");

  // Every colour earns its place: one that the diffusion left without pixels
  // takes over the worst-served pixel of a colour that has others.
  std::vector<int> users(kColours, 0);
  for (size_t i = 0; i < px.size(); ++i)
    if (!speck[i]) ++users[label[i]];
  for (int k = 0; k < kColours; ++k) {
    if (users[k] > 0) continue;
    size_t worst = 0;
    double wd = -1;
    for (size_t i = 0; i < px.size(); ++i) {
      if (speck[i] || users[label[i]] < 2) continue;
      double d = dist2(px[i], {double(pal[label[i]][0]), double(pal[label[i]][1]), double(pal[label[i]][2])});
      if (d > wd) wd = d, worst = i;
    }
    for (int c = 0; c < 3; ++c) pal[k][c] = std::clamp(int(std::lround(px[worst][c])), 0, 63);
    --users[label[worst]];
    label[worst] = k;
    users[k] = 1;
  }

  // Palette slots: the brightest colour goes to entry 15; the others fill entries
  // 0-254 in order of brightness, skipping 15 and the marker.
  std::vector<int> order(kColours);
  for (int k = 0; k < kColours; ++k) order[k] = k;
  auto luma = [&](int k) { return 30 * pal[k][0] + 59 * pal[k][1] + 11 * pal[k][2]; };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return luma(a) < luma(b); });
  std::vector<uint8_t> slot(kColours);
  slot[order.back()] = kBright;
  int next = 0;
  for (int n = 0; n + 1 < kColours; ++n) {
    while (next == kBright || next == kMarker) ++next;
    slot[order[n]] = uint8_t(next++);
  }

  vgp::IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  for (int k = 0; k < kColours; ++k) p.palette[slot[k]] = {uint8_t(pal[k][0]), uint8_t(pal[k][1]), uint8_t(pal[k][2])};
  // Entry 0 is also what the lens scene's block holds around the picture: pure black.
  p.palette[0] = {0, 0, 0};
  p.pixels.resize(px.size());
  for (size_t i = 0; i < px.size(); ++i) p.pixels[i] = speck[i] ? kSpeck : slot[label[i]];
  return p;
}

}  // namespace art
