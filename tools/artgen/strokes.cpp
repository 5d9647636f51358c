// Filleted polylines and distance to a set of segments, for the stroke lettering of
// the title and the emblem.
#include <algorithm>

#include "art.h"

namespace art {

// Appends to out without clearing it, so several calls can build one skeleton. Rounded corners
// become short chords, and dx, dy shift only the finished points.
void addPath(std::vector<Segment>& out, const std::vector<Corner>& pts, bool closed, double dx, double dy) {
  const size_t n = pts.size();
  std::vector<std::pair<double, double>> line;
  for (size_t i = 0; i < n; ++i) {
    const Corner& p = pts[i];
    bool interior = closed || (i > 0 && i + 1 < n);
    if (!interior || p.r <= 0) {
      line.push_back({p.x, p.y});
      continue;
    }
    const Corner& a = pts[(i + n - 1) % n];
    const Corner& b = pts[(i + 1) % n];
    double la = std::hypot(a.x - p.x, a.y - p.y), lb = std::hypot(b.x - p.x, b.y - p.y);
    // Capping at half of each adjoining edge keeps neighbouring fillets from overlapping: radius
    // 6.2 on an 11.5 edge becomes 5.75, so both curves meet at its midpoint.
    double rr = std::min({p.r, la / 2, lb / 2});
    double ax = p.x + (a.x - p.x) * rr / la, ay = p.y + (a.y - p.y) * rr / la;
    double bx = p.x + (b.x - p.x) * rr / lb, by = p.y + (b.y - p.y) * rr / lb;
    const int steps = 10;
    for (int s = 0; s <= steps; ++s) {  // quadratic Bezier through the corner
      double t = double(s) / steps, u = 1 - t;
      line.push_back({u * u * ax + 2 * u * t * p.x + t * t * bx, u * u * ay + 2 * u * t * p.y + t * t * by});
    }
  }
  // Repeating the first point makes the loop below emit the closing edge; a closed path therefore
  // needs at least one corner.
  if (closed) line.push_back(line.front());
  for (size_t i = 0; i + 1 < line.size(); ++i)
    out.push_back({line[i].first + dx, line[i].second + dy, line[i + 1].first + dx, line[i + 1].second + dy});
}

// The optional vx, vy receive the offset from the nearest point to (x, y), so negative vy means
// the query lies above the stroke. With no segments the result is 1e15.
double nearest(const std::vector<Segment>& segs, double x, double y, double* vx, double* vy) {
  double best = 1e30, bx = 0, by = 0;
  for (const Segment& s : segs) {
    double ex = s.x1 - s.x0, ey = s.y1 - s.y0;
    double len2 = ex * ex + ey * ey;
    // Clamping gives strokes round ends; a zero-length segment counts as a point, avoiding
    // division by zero.
    double t = len2 > 0 ? std::clamp(((x - s.x0) * ex + (y - s.y0) * ey) / len2, 0.0, 1.0) : 0;
    double px = x - (s.x0 + t * ex), py = y - (s.y0 + t * ey);
    double d2 = px * px + py * py;
    if (d2 < best) {
      best = d2;
      bx = px;
      by = py;
    }
  }
  if (vx) *vx = bx;
  if (vy) *vy = by;
  return std::sqrt(best);
}

}  // namespace art
