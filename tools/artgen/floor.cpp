// FloorPicture: black sky over a checkered floor in perspective, receding to a
// horizon at row 116. The floor is drawn in one blue-white ramp (entries 2-31, light
// to dark), so that the morph scene's shadow (index + 6) is the same tile darker.
#include <algorithm>

#include "art.h"

namespace art {

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kFirstFloorRow = 116;
constexpr int kLightest = 4, kDarkest = 25;  // floor colours; +6 stays inside the ramp

// Luminance of the floor seen through screen point (sx, sy), sy >= 116.
double floorLight(double sx, double sy) {
  const double horizon = 114.5;  // vanishing row: a little above the first floor row
  const double focal = 150.0, eye = 1.0, tile = 0.55;
  double d = sy - horizon;
  double z = focal * eye / d;             // distance along the floor
  double wx = (sx - 160.0) * z / focal;   // sideways position on the floor
  double u = wx / tile, v = z / tile + 0.5;
  double fu = u - std::floor(u), fv = v - std::floor(v);
  bool dark = (int64_t(std::floor(u)) + int64_t(std::floor(v))) & 1;
  // Polished tiles: light and dark squares, a thin dark joint, a bright bevel on the
  // far edge and left side of each tile (lit from behind the figure).
  double base = dark ? 0.60 : 0.93;
  double joint = 0.035;
  double edge = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
  double l = base;
  if (fv > 1 - 0.09 || fu < 0.07) l += 0.10;  // bevel catching the light
  if (edge < joint) l = 0.30;                 // the joint between tiles
  // A pool of light under the figure's path, falling off toward the sides and back.
  double pool = std::exp(-(wx * wx) / 9.0) * 0.25 + 0.75;
  double fog = std::exp(-z / 16.0);  // darker toward the horizon
  return l * pool * (0.12 + 0.88 * fog);
}

}  // namespace

vgp::IndexedPicture drawFloor() {
  vgp::IndexedPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.pixels.assign(kWidth * kHeight, 0);
  p.palette[0] = {0, 0, 0};
  p.palette[1] = {0, 0, 42};
  ramp(p, 2, 31, {57, 60, 63}, {0, 1, 2});
  ramp(p, 32, 127, {0, 0, 0}, {34, 60, 63});
  ramp(p, 128, 254, {18, 14, 26}, {44, 34, 63});

  // Samples per pixel: 8 x 8 near the viewer for crisp but smooth tile edges; toward
  // the horizon, where a pixel spans many tiles, up to 64 x 32, so that the far tiles
  // melt into an even tone instead of a moire.
  const int ss = 8;
  for (int y = kFirstFloorRow; y < kHeight; ++y) {
    const int ssx = y < 150 ? 64 - (y - kFirstFloorRow) * 56 / 34 : ss;
    const int ssy = y < 150 ? 32 - (y - kFirstFloorRow) * 24 / 34 : ss;
    for (int x = 0; x < kWidth; ++x) {
      double sum = 0;
      for (int j = 0; j < ssy; ++j)
        for (int i = 0; i < ssx; ++i) sum += floorLight(x + (i + 0.5) / ssx, y + (j + 0.5) / ssy);
      double light = sum / (ssy * ssx);
      // Entry e of the ramp has luminance 1 - (e - 2) / 29.
      int e = 2 + int(std::lround((1.0 - light) * 29.0));
      p.pixels[y * kWidth + x] = uint8_t(std::clamp(e, kLightest, kDarkest));
    }
  }
  return p;
}

}  // namespace art
