// pointgen: builds one of MorphScene's point tables (LetterPoints,
// InsectPoints) from a stroke drawing.
//
//   pointgen SOURCE.txt OUT.cpp
//   pointgen --preview SOURCE.txt      the table as the screen shows it
//                                      unrotated (+x to the left), in text
//
// SOURCE (assets/intro/figures/*.txt) draws the figure in model units (x, y;
// z is 0 for every point) with strokes of dots:
//
//   table NAME                       the table's name in the program
//   line X0 Y0 X1 Y1 N               N dots evenly from (X0, Y0) to (X1, Y1),
//                                    both ends included (N = 1: the start)
//   arc CX CY RX RY FROM TO N        N dots evenly along the ellipse about
//                                    (CX, CY) with radii RX, RY, from angle
//                                    FROM to angle TO in degrees (counter-
//                                    clockwise from +x), both ends included
//   dot X Y                          one dot
//   mirror AXIS                      every dot also appears mirrored about the
//                                    vertical line x = AXIS (AXIS an integer:
//                                    the mirror is taken after rounding, so
//                                    the table is exactly symmetric)
//   expect count N                   checks the finished table
//   expect xrange MIN MAX, expect yrange MIN MAX
//   expect first X Y X Y ...         the table's first rows, in order
//   expect last X Y X Y ...          its last rows, in order
//
// Every dot is rounded to the nearest integer (halves away from zero), dots
// that land on the same integer point are kept once, and the table is ordered
// by x from largest to smallest, then by y from largest to smallest. A table
// that fails any `expect` is not written: the build stops with the reason.
// The output is the same bytes for the same source.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Point = std::pair<int, int>;  // (x, y)

[[noreturn]] void fail(const std::string& msg) {
  std::fprintf(stderr, "pointgen: %s\n", msg.c_str());
  std::exit(1);
}

int roundHalfAway(double v) { return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

struct Expectations {
  int count = -1;
  bool xrange = false, yrange = false;
  int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  std::vector<Point> first, last;
};

struct Source {
  std::string table;
  std::vector<Point> dots;
  bool mirrored = false;
  int axis = 0;
  Expectations expect;
};

std::vector<Point> readPoints(std::istringstream& ls) {
  std::vector<Point> points;
  int x, y;
  while (ls >> x >> y) points.push_back({x, y});
  return points;
}

Source readSource(const char* path) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot open ") + path);
  Source s;
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::string key;
    if (!(ls >> key)) continue;
    bool ok = true;
    auto where = [&] { return std::string(path) + ":" + std::to_string(line_no) + ": "; };
    if (key == "table") {
      ok = bool(ls >> s.table);
    } else if (key == "line") {
      double x0, y0, x1, y1;
      int n;
      ok = bool(ls >> x0 >> y0 >> x1 >> y1 >> n) && n >= 1;
      for (int k = 0; ok && k < n; ++k) {
        double t = n == 1 ? 0.0 : double(k) / (n - 1);
        s.dots.push_back({roundHalfAway(x0 + (x1 - x0) * t), roundHalfAway(y0 + (y1 - y0) * t)});
      }
    } else if (key == "arc") {
      double cx, cy, rx, ry, from, to;
      int n;
      ok = bool(ls >> cx >> cy >> rx >> ry >> from >> to >> n) && n >= 1;
      if (ok) {
        auto at = [&](double deg) {
          double rad = deg * M_PI / 180.0;
          return std::pair<double, double>{cx + rx * std::cos(rad), cy + ry * std::sin(rad)};
        };
        // Arc length along the ellipse at fine steps, so that the dots lie
        // evenly along the curve, not evenly in angle.
        constexpr int kSteps = 20000;
        std::vector<double> length(kSteps + 1, 0.0);
        for (int i = 1; i <= kSteps; ++i) {
          auto [x0, y0] = at(from + (to - from) * (i - 1) / kSteps);
          auto [x1, y1] = at(from + (to - from) * i / kSteps);
          length[i] = length[i - 1] + std::hypot(x1 - x0, y1 - y0);
        }
        for (int k = 0; k < n; ++k) {
          double want = n == 1 ? 0.0 : length[kSteps] * k / (n - 1);
          int i = int(std::lower_bound(length.begin(), length.end(), want) - length.begin());
          double deg = from + (to - from) * i / kSteps;
          if (i > 0 && length[i] > length[i - 1]) {
            double f = (want - length[i - 1]) / (length[i] - length[i - 1]);
            deg = from + (to - from) * (i - 1 + f) / kSteps;
          }
          auto [x, y] = at(deg);
          s.dots.push_back({roundHalfAway(x), roundHalfAway(y)});
        }
      }
    } else if (key == "dot") {
      double x, y;
      ok = bool(ls >> x >> y);
      if (ok) s.dots.push_back({roundHalfAway(x), roundHalfAway(y)});
    } else if (key == "mirror") {
      ok = bool(ls >> s.axis);
      s.mirrored = true;
    } else if (key == "expect") {
      std::string what;
      ok = bool(ls >> what);
      if (!ok) {
      } else if (what == "count") {
        ok = bool(ls >> s.expect.count);
      } else if (what == "xrange") {
        ok = bool(ls >> s.expect.xmin >> s.expect.xmax);
        s.expect.xrange = true;
      } else if (what == "yrange") {
        ok = bool(ls >> s.expect.ymin >> s.expect.ymax);
        s.expect.yrange = true;
      } else if (what == "first") {
        s.expect.first = readPoints(ls);
        ok = !s.expect.first.empty();
      } else if (what == "last") {
        s.expect.last = readPoints(ls);
        ok = !s.expect.last.empty();
      } else {
        ok = false;
      }
    } else {
      fail(where() + "unknown keyword '" + key + "'");
    }
    if (!ok) fail(where() + "cannot read '" + key + "'");
  }
  if (s.table.empty()) fail(std::string(path) + ": no 'table' line");
  if (s.dots.empty()) fail(std::string(path) + ": no dots");
  return s;
}

std::string show(Point p) { return "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")"; }

std::string check(const std::vector<Point>& table, const Expectations& e) {
  std::string errors;
  auto add = [&](const std::string& msg) { errors += "\n  " + msg; };
  if (e.count >= 0 && int(table.size()) != e.count)
    add(std::to_string(table.size()) + " points, expected " + std::to_string(e.count));
  int xmin = table.back().first, xmax = table.front().first;
  int ymin = table.front().second, ymax = ymin;
  for (auto [x, y] : table) {
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  }
  if (e.xrange && (xmin != e.xmin || xmax != e.xmax))
    add("x from " + std::to_string(xmin) + " to " + std::to_string(xmax) + ", expected " +
        std::to_string(e.xmin) + " to " + std::to_string(e.xmax));
  if (e.yrange && (ymin != e.ymin || ymax != e.ymax))
    add("y from " + std::to_string(ymin) + " to " + std::to_string(ymax) + ", expected " +
        std::to_string(e.ymin) + " to " + std::to_string(e.ymax));
  for (size_t i = 0; i < e.first.size(); ++i) {
    if (i >= table.size()) break;
    if (table[i] != e.first[i])
      add("row " + std::to_string(i + 1) + " is " + show(table[i]) + ", expected " + show(e.first[i]));
  }
  for (size_t i = 0; i < e.last.size(); ++i) {
    size_t row = table.size() - e.last.size() + i;
    if (row >= table.size()) break;
    if (table[row] != e.last[i])
      add("row " + std::to_string(row + 1) + " is " + show(table[row]) + ", expected " + show(e.last[i]));
  }
  return errors;
}

// One character per 2 x 4 units, +x to the left and +y up as on the screen.
void preview(const std::vector<Point>& table) {
  std::set<Point> cells;
  int cmin = 1 << 30, cmax = -(1 << 30), rmin = 1 << 30, rmax = -(1 << 30);
  for (auto [x, y] : table) {
    int c = int(std::floor(-x / 2.0)), r = int(std::floor(-y / 4.0));
    cells.insert({r, c});
    cmin = std::min(cmin, c), cmax = std::max(cmax, c), rmin = std::min(rmin, r), rmax = std::max(rmax, r);
  }
  for (int r = rmin; r <= rmax; ++r) {
    std::string row;
    for (int c = cmin; c <= cmax; ++c) row += cells.count({r, c}) ? '*' : ' ';
    std::printf("%s\n", row.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool preview_only = argc == 3 && std::string(argv[1]) == "--preview";
  if (argc != 3) {
    std::fprintf(stderr, "usage: pointgen SOURCE.txt OUT.cpp | pointgen --preview SOURCE.txt\n");
    return 2;
  }
  Source s = readSource(argv[preview_only ? 2 : 1]);

  std::set<Point> unique(s.dots.begin(), s.dots.end());
  if (s.mirrored)
    for (auto [x, y] : std::vector<Point>(unique.begin(), unique.end())) unique.insert({2 * s.axis - x, y});
  std::vector<Point> table(unique.begin(), unique.end());
  std::sort(table.begin(), table.end(), [](Point a, Point b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  std::string errors = check(table, s.expect);
  if (preview_only) {
    preview(table);
    std::printf("%s: %zu points%s\n", s.table.c_str(), table.size(), errors.c_str());
    return errors.empty() ? 0 : 1;
  }
  if (!errors.empty()) fail("the table does not meet its expectations:" + errors);

  std::string source_name = argv[1];
  if (auto at = source_name.find("assets/"); at != std::string::npos) source_name.erase(0, at);
  std::ostringstream out;
  out << "// " << s.table << ": " << table.size() << " points (x, y, z), ordered by x from largest to\n"
      << "// smallest, then by y from largest to smallest.\n"
      << "// Generated by pointgen (tools/pointgen) from " << source_name << ". Do not edit.\n"
      << "#include \"intro/data/figures.h\"\n\n"
      << "const FigurePoint " << s.table << "[" << table.size() << "] = {\n";
  for (size_t i = 0; i < table.size(); ++i) {
    if (i % 6 == 0) out << "   ";
    out << " {" << table[i].first << ", " << table[i].second << ", 0},";
    if (i % 6 == 5 || i + 1 == table.size()) out << "\n";
  }
  out << "};\n";

  std::ofstream file(argv[2], std::ios::binary);
  if (!file) fail(std::string("cannot write ") + argv[2]);
  file << out.str();
  if (!file.flush()) fail(std::string("cannot write ") + argv[2]);
  return 0;
}
