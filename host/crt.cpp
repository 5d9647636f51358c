#include "host/crt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace host {

namespace {

// The monitor, in numbers.
constexpr double kMonitorGamma = 2.5;     // a component's voltage to the phosphor's light
constexpr double kDisplayGamma = 2.2;     // today's display, light back to a component
constexpr double kSigmaDark = 0.20;       // a dark beam's spot, in line pitches (a Gaussian's sigma)
constexpr double kSigmaBright = 0.40;     // a full-current beam's (nearly closes the gap)
constexpr double kSoftDots = 0.4;         // the video amplifier's softness, in dots of the line
constexpr double kGrilleOther = 0.75;     // a grille stripe's light in the other two components
constexpr int kSamples = 8;               // samples across a pixel's area
constexpr double kReach = 3.2 * kSigmaBright;  // further from its centre a beam gives no light
// Light back to a component through a table indexed by the float's
// exponent and its top seven mantissa bits (128 steps an octave, from 2^-20,
// whose component rounds to 0, to 1): no root or power a pixel.
constexpr int kEncodeShift = 16;
constexpr int32_t kEncodeFirst = (127 - 20) << 7, kEncodeLast = 127 << 7;
constexpr float kEncodeFloor = 1.0f / (1 << 20);

constexpr double kMinSigmaRows = 0.9;   // no spot narrower than this many output rows: it would beat

// The spot of a beam of light v (0 to 1), in line pitches, where lines are
// rows_per_line output rows apart.
double sigmaOf(double v, double rows_per_line) {
  // The spot grows fastest at low currents, so mid-tones keep their light.
  const double sigma = kSigmaDark + (kSigmaBright - kSigmaDark) * std::sqrt(std::clamp(v, 0.0, 1.0));
  return std::max(sigma, kMinSigmaRows / rows_per_line);
}

// The normal distribution's integral up to z.
double phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Least squares: the cubic c0 + c1 v + c2 v^2 + c3 v^3 nearest to f over
// [0, 1] (17 points).
std::array<double, 4> fitCubic(const double* f) {
  constexpr int kPoints = 17;
  double a[4][5] = {};
  for (int p = 0; p < kPoints; ++p) {
    const double v = double(p) / (kPoints - 1);
    const double pw[4] = {1, v, v * v, v * v * v};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) a[r][c] += pw[r] * pw[c];
      a[r][4] += pw[r] * f[p];
    }
  }
  for (int c = 0; c < 4; ++c) {  // Gauss-Jordan; the normal matrix is well behaved
    const double pivot = a[c][c];
    for (int k = c; k < 5; ++k) a[c][k] /= pivot;
    for (int r = 0; r < 4; ++r)
      if (r != c) {
        const double m = a[r][c];
        for (int k = c; k < 5; ++k) a[r][k] -= m * a[c][k];
      }
  }
  return {a[0][4], a[1][4], a[2][4], a[3][4]};
}

}  // namespace

double CrtLook::lightOf(double component) { return std::pow(std::clamp(component, 0.0, 255.0) / 255.0, kMonitorGamma); }

double CrtLook::componentOf(double light) {
  return 255.0 * std::pow(std::clamp(light, 0.0, 1.0), 1.0 / kDisplayGamma);
}

float CrtLook::grilleShare(int x, int c) { return x % 3 == c ? 1.0f : float(kGrilleOther); }

double CrtLook::beamProfile(double offset, double rows_per_line, double v) {
  const double sigma = sigmaOf(v, rows_per_line);
  double sum = 0;
  for (int s = 0; s < kSamples; ++s) {
    const double at = (s + 0.5) / kSamples - 0.5;  // rows from the row's centre
    const double d = (at - offset) / rows_per_line;
    sum += std::exp(-d * d / (2 * sigma * sigma));
  }
  return sum / kSamples;
}

void CrtLook::plan(int sw, int sh, int dw, int dh, bool grille) {
  sw_ = sw, sh_ = sh, dw_ = dw, dh_ = dh, grille_ = grille;
  for (int c = 0; c < 256; ++c) light_[c] = float(lightOf(c));
  encode_.resize(size_t(kEncodeLast - kEncodeFirst + 1));
  for (int32_t i = kEncodeFirst; i <= kEncodeLast; ++i) {
    // The middle of the step's span of light.
    const double low = std::ldexp(1.0 + (i & 127) / 128.0, (i >> 7) - 127);
    encode_[size_t(i - kEncodeFirst)] = uint8_t(std::lround(componentOf(low * (1.0 + 0.5 / (128 + (i & 127))))));
  }

  // Across: each source pixel spans [j, j + 1) * dw / sw output columns,
  // softened by a Gaussian; each column takes the mean over its area.
  const int dots = sw < 400 ? sw * 2 : sw;  // mode 13h's pixels are two dots wide
  const double sigma = kSoftDots * double(dw) / dots, per = double(dw) / sw;
  col_first_.assign(size_t(dw), 0);
  col_count_.assign(size_t(dw), 0);
  col_offset_.assign(size_t(dw), 0);
  col_weights_.clear();
  for (int x = 0; x < dw; ++x) {
    const int j0 = std::max(0, int(std::floor((x - 4 * sigma) / per)));
    const int j1 = std::min(sw - 1, int(std::floor((x + 1 + 4 * sigma) / per)));
    std::vector<double> w;
    double sum = 0;
    for (int j = j0; j <= j1; ++j) {
      double share = 0;
      for (int s = 0; s < kSamples; ++s) {
        const double u = x + (s + 0.5) / kSamples;
        share += phi((u - j * per) / sigma) - phi((u - (j + 1) * per) / sigma);
      }
      w.push_back(share / kSamples);
      sum += w.back();
    }
    int first = j0, last = j1;
    while (first < last && w[size_t(first - j0)] < 1e-4 * sum) ++first;
    while (last > first && w[size_t(last - j0)] < 1e-4 * sum) --last;
    double kept = 0;
    for (int j = first; j <= last; ++j) kept += w[size_t(j - j0)];
    col_first_[size_t(x)] = first;
    col_count_[size_t(x)] = last - first + 1;
    col_offset_[size_t(x)] = int(col_weights_.size());
    for (int j = first; j <= last; ++j) col_weights_.push_back(float(w[size_t(j - j0)] / kept));
  }

  // Down: the source rows whose lines' beams reach each output row, and the
  // light each gives as a cubic in its brightness (v times the profile); a
  // double-scanned row's two lines are one tap.
  const int lines = linesOf(sh);
  const double rows_per_line = double(dh) / lines;
  row_line_.assign(size_t(dh), 0);
  row_taps_.assign(size_t(dh), 0);
  row_coef_.assign(size_t(dh) * kMaxTaps * 4, 0.0f);
  for (int y = 0; y < dh; ++y) {
    const double centre = y + 0.5;
    const int i0 = std::max(0, int(std::floor((y - kReach * rows_per_line) / rows_per_line - 0.5)));
    const int i1 = std::min(lines - 1, int(std::ceil((y + 1 + kReach * rows_per_line) / rows_per_line - 0.5)));
    int first = -1;
    for (int i = i0; i <= i1; ++i) {
      const double offset = lineCentre(i, lines, dh) - centre;
      if (std::abs(offset) - 0.5 > kReach * rows_per_line) continue;
      const int row = i * sh / lines;
      if (first < 0) first = row;
      const int tap = row - first;
      if (tap >= kMaxTaps) break;
      double f[17];
      for (int p = 0; p < 17; ++p) f[p] = beamProfile(offset, rows_per_line, p / 16.0);
      const std::array<double, 4> c = fitCubic(f);
      for (int k = 0; k < 4; ++k) row_coef_[(size_t(y) * kMaxTaps + size_t(tap)) * 4 + size_t(k)] += float(c[size_t(k)]);
      row_taps_[size_t(y)] = tap + 1;
    }
    row_line_[size_t(y)] = std::max(first, 0);
  }

  // The grille: stripes of red, green and blue, three columns a triad. It
  // takes light, as a real one did (a white field keeps 5/6 of it): giving
  // it back would clip the brightest beams.
  mask_.assign(size_t(dw) * 3, 1.0f);
  if (grille)
    for (int x = 0; x < dw; ++x)
      for (int c = 0; c < 3; ++c) mask_[size_t(x) * 3 + size_t(c)] = grilleShare(x, c);
}

void CrtLook::draw(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, size_t dst_stride, bool grille) {
  if (!showsBeams(sh, dh)) {
    sharp_.scale(src, sw, sh, dst, dw, dh, dst_stride);
    return;
  }
  if (sw != sw_ || sh != sh_ || dw != dw_ || dh != dh_ || grille != grille_) plan(sw, sh, dw, dh, grille);
  const size_t across = size_t(dw) * 3;
  lines_stride_ = (across + 3) / 4 * 4;
  lines_.resize(size_t(sh) * lines_stride_);
  mask_.resize(lines_stride_, 1.0f);
  // Bands of rows, each on a thread of its own (the first on the caller's):
  // the source rows across, then the output rows down.
  const int threads = std::clamp(threads_, 1, dh / 64 + 1);
  auto inBands = [&](int rows, auto&& work) {
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
      helpers.emplace_back([&, t] { work(t, rows * t / threads, rows * (t + 1) / threads); });
    work(0, 0, rows / threads);
    for (std::thread& h : helpers) h.join();
  };
  inBands(sh, [&](int, int y0, int y1) { across_(src, sw, y0, y1); });
  scratch_.resize(size_t(threads));
  inBands(dh, [&](int t, int y0, int y1) { down_(dst, dst_stride, y0, y1, scratch_[size_t(t)]); });
  drawn_ = false;  // what dst holds is the caller's: drawChanged starts whole
}

std::vector<std::pair<int, int>> CrtLook::drawChanged(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                                                      size_t dst_stride, bool grille, const uint8_t* changed) {
  const bool same = drawn_ && sw == sw_ && sh == sh_ && dw == dw_ && dh == dh_ && grille == grille_;
  if (!same || !changed || !showsBeams(sh, dh)) {
    draw(src, sw, sh, dst, dw, dh, dst_stride, grille);
    drawn_ = showsBeams(sh, dh);
    return {{0, dh}};
  }
  for (int y = 0; y < sh; ++y)
    if (changed[y]) across_(src, sw, y, y + 1);
  std::vector<std::pair<int, int>> runs;
  scratch_.resize(std::max<size_t>(scratch_.size(), 1));
  for (int y = 0; y < dh;) {
    auto reached = [&](int row) {
      for (int t = 0; t < row_taps_[size_t(row)]; ++t)
        if (changed[row_line_[size_t(row)] + t]) return true;
      return false;
    };
    if (!reached(y)) {
      ++y;
      continue;
    }
    int end = y + 1;
    while (end < dh && reached(end)) ++end;
    down_(dst, dst_stride, y, end, scratch_[0]);
    runs.emplace_back(y, end);
    y = end;
  }
  return runs;
}

void CrtLook::across_(const uint8_t* src, int sw, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    const uint8_t* in = src + size_t(y) * sw * 3;
    float* out = lines_.data() + size_t(y) * lines_stride_;
    for (int x = 0; x < dw_; ++x) {
      const uint8_t* p = in + size_t(col_first_[size_t(x)]) * 3;
      const float* w = col_weights_.data() + col_offset_[size_t(x)];
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < col_count_[size_t(x)]; ++k, p += 3) {
        r += w[k] * light_[p[0]];
        g += w[k] * light_[p[1]];
        b += w[k] * light_[p[2]];
      }
      out[x * 3] = r, out[x * 3 + 1] = g, out[x * 3 + 2] = b;
    }
  }
}

void CrtLook::down_(uint8_t* dst, size_t dst_stride, int y0, int y1, Scratch& scratch) {
  // Four components at a time (GCC's and Clang's vector types): the rows'
  // buffers are padded to a whole number of steps.
  using f4 = float __attribute__((vector_size(16), aligned(4), may_alias));
  using i4 = int32_t __attribute__((vector_size(16), aligned(4), may_alias));
  const size_t across = size_t(dw_) * 3, steps = lines_stride_ / 4;
  scratch.light.resize(lines_stride_);
  scratch.index.resize(lines_stride_);
  float* const acc = scratch.light.data();
  int32_t* const index = scratch.index.data();
  const float* const mask = mask_.data();
  const uint8_t* const encode = encode_.data();
  const f4 zero = {0, 0, 0, 0}, floor = f4{} + kEncodeFloor, one = f4{} + 1.0f;
  for (int y = y0; y < y1; ++y) {
    for (size_t i = 0; i < steps; ++i) *reinterpret_cast<f4*>(acc + i * 4) = zero;
    for (int t = 0; t < row_taps_[size_t(y)]; ++t) {
      const float* v = lines_.data() + size_t(row_line_[size_t(y)] + t) * lines_stride_;
      const float* c = row_coef_.data() + (size_t(y) * kMaxTaps + size_t(t)) * 4;
      const f4 c0 = f4{} + c[0], c1 = f4{} + c[1], c2 = f4{} + c[2], c3 = f4{} + c[3];
      for (size_t i = 0; i < steps; ++i) {
        const f4 x = *reinterpret_cast<const f4*>(v + i * 4);
        *reinterpret_cast<f4*>(acc + i * 4) += x * (c0 + x * (c1 + x * (c2 + x * c3)));
      }
    }
    for (size_t i = 0; i < steps; ++i) {
      f4 light = *reinterpret_cast<const f4*>(acc + i * 4) * *reinterpret_cast<const f4*>(mask + i * 4);
      light = light < floor ? floor : light;
      light = light > one ? one : light;
      i4 bits;
      __builtin_memcpy(&bits, &light, sizeof bits);
      *reinterpret_cast<i4*>(index + i * 4) = (bits >> kEncodeShift) - kEncodeFirst;
    }
    uint8_t* out = dst + size_t(y) * dst_stride;
    for (size_t i = 0; i < across; ++i) out[i] = encode[index[i]];
  }
}

}  // namespace host
