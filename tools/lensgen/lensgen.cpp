// lensgen: builds the lens scene's LensTable from the lens profile.
//
//   lensgen PROFILE.txt OUT.cpp
//
// PROFILE (assets/intro/lens/profile.txt) gives the window size, the disc, the
// source middle and the ratio profile f(r) as knots; the file's own comment
// states the mapping. For every point (i, j) of the window the table entry is
//   0                                   outside the disc,
//   43 * source_row + source_column     inside it,
// with i the major index, as LensScene's DrawLens reads it.
//
// An entry of 0 means "outside", so no point of the disc may show the source
// offset (0, 0). The profile keeps every source point within about 19 pixels
// of the middle, far from that corner; lensgen checks it for every point and
// refuses to write a table in which a disc point would read as outside, would
// fetch from beyond the window, or would not be drawn toward the middle.
// The output is the same bytes for the same profile.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Profile {
  int size = 0, mid = 0, radius2 = 0;
  double source_col = 0, source_row = 0;
  std::vector<std::pair<double, double>> knots;  // (radius, ratio), radius rising
};

[[noreturn]] void fail(const std::string& msg) {
  std::fprintf(stderr, "lensgen: %s\n", msg.c_str());
  std::exit(1);
}

Profile readProfile(const char* path) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot open ") + path);
  Profile p;
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::string key;
    if (!(ls >> key)) continue;
    bool ok = true;
    if (key == "size") ok = bool(ls >> p.size);
    else if (key == "mid") ok = bool(ls >> p.mid);
    else if (key == "radius2") ok = bool(ls >> p.radius2);
    else if (key == "source_col") ok = bool(ls >> p.source_col);
    else if (key == "source_row") ok = bool(ls >> p.source_row);
    else if (key == "knot") {
      double r, f;
      ok = bool(ls >> r >> f);
      if (ok && !p.knots.empty() && r <= p.knots.back().first) ok = false;
      if (ok) p.knots.push_back({r, f});
    } else ok = false;
    if (ok) {  // nothing may follow the values
      ls >> std::ws;
      ok = ls.eof();
    }
    if (!ok) fail(std::string(path) + ":" + std::to_string(line_no) + ": cannot read \"" + line + "\"");
  }
  if (p.size < 1 || p.size > 255 || p.knots.empty() || p.radius2 <= 0)
    fail(std::string(path) + ": needs size, mid, radius2 and at least one knot");
  if (p.size * p.size > 65535) fail("window too large for 16-bit entries");
  if (p.mid < 0 || p.mid >= p.size) fail(std::string(path) + ": mid lies outside the window");
  if (p.source_col < 0 || p.source_col >= p.size || p.source_row < 0 || p.source_row >= p.size)
    fail(std::string(path) + ": the source middle lies outside the window");
  for (auto [r, f] : p.knots)
    if (r < 0 || f <= 0 || f > 1) fail(std::string(path) + ": knot ratios must lie in (0, 1], radii from 0 on");
  return p;
}

// The ratio of source distance to screen distance at radius r.
double ratioAt(const Profile& p, double r) {
  if (r <= p.knots.front().first) return p.knots.front().second;
  for (size_t k = 1; k < p.knots.size(); ++k) {
    auto [r1, f1] = p.knots[k];
    if (r <= r1) {
      auto [r0, f0] = p.knots[k - 1];
      return f0 + (f1 - f0) * (r - r0) / (r1 - r0);
    }
  }
  return p.knots.back().second;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lensgen PROFILE.txt OUT.cpp\n");
    return 2;
  }
  const Profile p = readProfile(argv[1]);
  const int n = p.size;
  std::vector<unsigned> table(n * n, 0);
  int inside = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const int di = i - p.mid, dj = j - p.mid;
      if (di * di + dj * dj > p.radius2) continue;
      const double r = std::sqrt(double(di * di + dj * dj));
      const double f = ratioAt(p, r);
      const int col = int(std::floor(p.source_col + f * di));
      const int row = int(std::floor(p.source_row + f * dj));
      char where[64];
      std::snprintf(where, sizeof where, "point (%d, %d)", i, j);
      if (col < 0 || col >= n || row < 0 || row >= n)
        fail(std::string(where) + " would fetch from outside the window");
      if (col == 0 && row == 0) fail(std::string(where) + " would show offset (0, 0) and read as outside");
      // Drawn toward the middle: the source lies nearer the middle it shows
      // (source (22, 21) for the lens as profiled) than the point lies to the
      // window's middle. Within 3 pixels of the middle the whole-pixel steps
      // can make the two distances equal, never the source farther.
      const int middle_col = int(std::floor(p.source_col)), middle_row = int(std::floor(p.source_row));
      const int sc = col - middle_col, sr = row - middle_row;
      if (sc * sc + sr * sr > di * di + dj * dj ||
          (sc * sc + sr * sr == di * di + dj * dj && di * di + dj * dj >= 9))
        fail(std::string(where) + " would be drawn away from the middle");
      table[i * n + j] = unsigned(row * n + col);
      ++inside;
    }
  }

  FILE* out = std::fopen(argv[2], "w");
  if (!out) fail(std::string("cannot write ") + argv[2]);
  std::fprintf(out,
               "// Generated by tools/lensgen from assets/intro/lens/profile.txt; do not edit.\n"
               "// %d x %d entries, column offset major; %d points on the lens.\n"
               "#include \"intro/data/lens.h\"\n\n"
               "const uint16_t LensTable[%d][%d] = {\n",
               n, n, inside, n, n);
  for (int i = 0; i < n; ++i) {
    std::fprintf(out, "  {");
    for (int j = 0; j < n; ++j) std::fprintf(out, "%s%u", j ? "," : "", table[i * n + j]);
    std::fprintf(out, "},\n");
  }
  std::fprintf(out, "};\n");
  if (std::fclose(out) != 0) fail(std::string("cannot write ") + argv[2]);
  return 0;
}
