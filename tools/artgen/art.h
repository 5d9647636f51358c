// Shared pieces of the artwork generator: each picture of assets/intro/pictures/ is
// drawn by one function, called once by main() in artgen.cpp, which writes the PNG.
// Everything is computed from fixed constants and a fixed-seed generator, so the
// same build of artgen writes the same bytes every time.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "vgp_codec.h"

namespace art {

vgp::IndexedPicture drawFloor();  // 320 x 200, the morph scene's floor
vgp::IndexedPicture drawLogo();   // 91 x 73, the whirl scene's emblem
vgp::IndexedPicture drawTitle();  // 251 x 50, the title lettering
vgp::IndexedPicture drawLens();   // 203 x 107, the picture under the lens

// Deterministic generator (xorshift64*), so the artwork never depends on the host.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed ? seed : 1) {}
  uint32_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return uint32_t((state * 2685821657736338717ull) >> 32);
  }
  double unit() { return next() / 4294967296.0; }
};

inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
inline double smoothstep(double a, double b, double v) {
  double t = clamp01((v - a) / (b - a));
  return t * t * (3 - 2 * t);
}

// Linear ramp of palette entries first..last from colour a to colour b, rounded.
inline void ramp(vgp::IndexedPicture& p, int first, int last, vgp::Rgb6 a, vgp::Rgb6 b) {
  for (int e = first; e <= last; ++e) {
    double t = last == first ? 0 : double(e - first) / (last - first);
    p.palette[e] = {uint8_t(std::lround(lerp(a.r, b.r, t))), uint8_t(std::lround(lerp(a.g, b.g, t))),
                    uint8_t(std::lround(lerp(a.b, b.b, t)))};
  }
}

// A skeleton stroke of a glyph or emblem: line segments in pixel coordinates.
struct Segment {
  double x0, y0, x1, y1;
};

// Vertex of a filleted polyline: a corner rounded with radius r (0 = sharp).
struct Corner {
  double x, y, r;
};

// Turns a polyline (closed or open) with rounded corners into segments.
void addPath(std::vector<Segment>& out, const std::vector<Corner>& pts, bool closed, double dx = 0,
             double dy = 0);

// Distance from (x, y) to the nearest segment, and the vector from that nearest point.
double nearest(const std::vector<Segment>& segs, double x, double y, double* vx = nullptr,
               double* vy = nullptr);

}  // namespace art
