#include "machine/opl2.h"

// On x86-64 the resampler's sum has a form in AVX2, 32 frames at a time
// (see sumFramesAvx2), taken where the processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OPL2_AVX2 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>


namespace machine {

namespace {

// Level of the chip's stream in the mix. One channel at full level peaks near
// 4084 in the chip's 16-bit sum, so nine of them (36756) would pass full
// scale; the chip's own accumulator saturates at 16 bits, as the YM3812's
// does before its DAC, and this gain keeps that saturated sum, with the
// resampler's overshoot on top, inside the mix's range.
constexpr float kMixGain = 0.85f;

// Chip samples kept when nobody reads the stream (no mixer attached).
constexpr size_t kMaxHistory = 1u << 20;

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

}  // namespace

Opl2::Opl2(const Clock& clock) : clock_(clock) { reset(); }

Opl2::~Opl2() = default;

uint64_t Opl2::chipSampleAt(ns_t at_ns) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(at_ns) * kChipRateHz) / kNsPerSecond);
}

void Opl2::reset() {
  index_ = 0;
  std::fill(std::begin(regs_), std::end(regs_), uint8_t{0});
  timers_[0] = Timer{};
  timers_[1] = Timer{};
  // The stream restarts at the present moment: the chip was silent before.
  post({chipSampleAt(clock_.now_ns()), ChipEvent::kReset, 0, 0});
}

void Opl2::post(const ChipEvent& event) {
  std::lock_guard lock(timeline_mutex_);
  timeline_.push_back(event);
}

void Opl2::runTimelineTo(uint64_t chip_sample, bool generate) {
  taken_.clear();
  {
    std::lock_guard lock(timeline_mutex_);
    while (!timeline_.empty() && timeline_.front().chip_sample < chip_sample) {
      taken_.push_back(timeline_.front());
      timeline_.pop_front();
    }
  }
  for (const ChipEvent& e : taken_) {
    if (generate) generateTo(e.chip_sample);
    switch (e.kind) {
      case ChipEvent::kReset:
        chip_.reset();
        generated_ = e.chip_sample;
        history_base_ = generated_;
        history_.clear();
        sounding_ = false;
        break;
      case ChipEvent::kTouch:
        // Every data write reaches the chip side, with or without a register
        // change for the chip (the timer registers are the machine side's
        // own): the chip sounds from then on.
        if (!generate && generated_ < e.chip_sample) {
          generated_ = e.chip_sample;
          history_base_ = generated_;
          history_.clear();
        }
        sounding_ = true;
        break;
      case ChipEvent::kWrite: chip_.write(e.index, e.value); break;
    }
  }
}

void Opl2::generateTo(uint64_t chip_sample) {
  if (chip_sample <= generated_) return;
  if (!sounding_) {
    // Untouched since reset, the chip puts out exact silence: skip ahead
    // rather than compute it (a program that never uses the card costs
    // nothing).
    generated_ = chip_sample;
    history_base_ = generated_;
    history_.clear();
    return;
  }
  int16_t block[256];
  while (generated_ < chip_sample) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chip_sample - generated_, std::size(block)));
    chip_.generate(block, n);
    history_.insert(history_.end(), block, block + n);
    generated_ += n;
  }
  if (history_.size() > kMaxHistory) {
    size_t drop = history_.size() - kMaxHistory / 2;
    history_.erase(history_.begin(), history_.begin() + static_cast<ptrdiff_t>(drop));
    history_base_ += drop;
  }
}

ns_t Opl2::timerPeriodNs(int which) const {
  return which == 0 ? (256u - regs_[0x02]) * kTimer1StepNs : (256u - regs_[0x03]) * kTimer2StepNs;
}

// Brings both timers up to now_ns. Called before every register write and
// status read, so a preset or mask that changes takes effect at the exact
// moment it was written.
void Opl2::updateTimers(ns_t now_ns) {
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    if (!t.running || now_ns < t.next_overflow_ns) continue;
    ns_t period = timerPeriodNs(i);
    uint64_t overflows = (now_ns - t.next_overflow_ns) / period + 1;
    t.next_overflow_ns += overflows * period;
    if (!t.masked) t.flag = true;
  }
}

void Opl2::writeAddress(uint8_t index) { index_ = index; }

uint8_t Opl2::readStatus() {
  updateTimers(clock_.now_ns());
  uint8_t status = 0x06;  // Quirk: an OPL2's unused status bits read 0x06
  if (timers_[0].flag) status |= 0x40;
  if (timers_[1].flag) status |= 0x20;
  if (status & 0x60) status |= 0x80;
  return status;
}

void Opl2::chipWrite(uint8_t index, uint8_t value) {
  post({chipSampleAt(clock_.now_ns()), ChipEvent::kWrite, index, value});
}

void Opl2::writeWaveform(uint8_t index, uint8_t value) {
  // Quirk: with bit 5 of register 0x01 clear the OPL2 ignores its waveform
  // registers and every operator sounds a sine; the stored value comes into
  // force as soon as the bit is set.
  bool enabled = regs_[0x01] & 0x20;
  chipWrite(index, enabled ? (value & 0x03) : 0);
}

void Opl2::writeReg01(uint8_t value) {
  bool was = regs_[0x01] & 0x20;
  regs_[0x01] = value;
  chipWrite(0x01, value & ~0x20);
  if (was != bool(value & 0x20)) {
    for (int i = 0xE0; i <= 0xF5; ++i) writeWaveform(static_cast<uint8_t>(i), regs_[i]);
  }
}

void Opl2::writeReg04(uint8_t value) {
  ns_t now = clock_.now_ns();
  if (value & 0x80) {  // IRQ reset: clears both flags, the other bits are ignored
    timers_[0].flag = timers_[1].flag = false;
    return;
  }
  regs_[0x04] = value;
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    t.masked = value & (i == 0 ? 0x40 : 0x20);
    if (t.masked) t.flag = false;
    bool start = value & (i == 0 ? 0x01 : 0x02);
    if (start && !t.running) t.next_overflow_ns = now + timerPeriodNs(i);
    t.running = start;
  }
}

void Opl2::writeData(uint8_t value) {
  ns_t now = clock_.now_ns();
  updateTimers(now);
  post({chipSampleAt(now), ChipEvent::kTouch, 0, 0});
  uint8_t index = index_;
  switch (index) {
    case 0x01:
      writeReg01(value);
      break;
    case 0x02:
    case 0x03:
      regs_[index] = value;  // taken at the timer's next reload
      break;
    case 0x04:
      writeReg04(value);
      break;
    default:
      regs_[index] = value;
      if (index >= 0xE0 && index <= 0xF5) {
        writeWaveform(index, value);
      } else {
        chipWrite(index, value);
      }
      break;
  }
  if (observer_) observer_(now, index, value);
}

// Output frame k sits at chip position k * 49716 / rate - (kHalfTaps + 1):
// its window of taps from the history, the two filter rows around its
// phase and the weight between them.
struct Opl2::Window {
  int64_t first;  // chip sample under tap 0
  const float* a;
  const float* b;
  float t;
};

void Opl2::buildFilter(uint32_t rate_hz) {
  const int taps = 2 * kHalfTaps;
  const double cutoff_hz = 0.45 * std::min<double>(rate_hz, kChipRateHz);
  const double c = cutoff_hz / kChipRateHz;  // cycles per chip sample
  const double beta = 8.0;
  const double i0beta = besselI0(beta);
  filter_.assign(static_cast<size_t>(kPhases + 1) * taps, 0.0f);
  for (int ph = 0; ph <= kPhases; ++ph) {
    double frac = static_cast<double>(ph) / kPhases;
    double row[2 * kHalfTaps];
    double sum = 0;
    for (int j = 0; j < taps; ++j) {
      double x = frac + (kHalfTaps - 1) - j;  // distance from sample j to the point
      double u = x / kHalfTaps;
      double w = std::fabs(u) >= 1.0 ? 0.0 : besselI0(beta * std::sqrt(1.0 - u * u)) / i0beta;
      double arg = 2.0 * c * x;
      double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(M_PI * arg) / (M_PI * arg);
      row[j] = 2.0 * c * sinc * w;
      sum += row[j];
    }
    for (int j = 0; j < taps; ++j) filter_[static_cast<size_t>(ph) * taps + j] = static_cast<float>(row[j] / sum);
  }
  out_rate_hz_ = rate_hz;
  // Each remainder's taps, worked as interpolate() works them for a frame
  // (the same operations on the same numbers: the same floats).
  const uint32_t unit = std::gcd(kChipRateHz, rate_hz);
  const uint32_t rows = rate_hz / unit;
  coefficients_.clear();
  row_place_.clear();
  rem_unit_ = 1;
  if (rows > kMaxCoefficientRows) return;
  rem_unit_ = unit;
  coefficients_.resize(static_cast<size_t>(rows) * taps);
  row_place_.resize(rows);
  // The remainders in the frames' order: steps of (49716 % rate) / unit,
  // prime to rows (their greatest common divisor times unit would divide
  // both rates), so the walk meets every row once.
  const uint32_t step_row = kChipRateHz % rate_hz / unit;
  uint32_t r = 0;
  for (uint32_t place = 0; place < rows; ++place) {
    row_place_[r] = place;
    const Window w = windowAt(0, static_cast<uint64_t>(r) * unit, rate_hz);
    float* row = &coefficients_[static_cast<size_t>(place) * taps];
    for (int j = 0; j < taps; ++j) row[j] = w.a[j] + w.t * (w.b[j] - w.a[j]);
    r += step_row;
    if (r >= rows) r -= rows;
  }
  columns_.clear();
#ifdef OPL2_AVX2
  if (__builtin_cpu_supports("avx2")) {
    column_stride_ = rows + 7;
    columns_.resize(static_cast<size_t>(taps) * column_stride_);
    for (size_t place = 0; place < column_stride_; ++place)
      for (int j = 0; j < taps; ++j)
        columns_[static_cast<size_t>(j) * column_stride_ + place] = coefficients_[place % rows * taps + j];
  }
#endif
}

Opl2::Window Opl2::windowAt(uint64_t whole, uint64_t rem, uint32_t rate_hz) const {
  const int taps = 2 * kHalfTaps;
  double phase = static_cast<double>(rem) * kPhases / rate_hz;
  int ph = static_cast<int>(phase);
  Window w;
  w.t = static_cast<float>(phase - ph);
  w.a = &filter_[static_cast<size_t>(ph) * taps];
  w.b = w.a + taps;
  w.first = firstTap(whole);
  return w;
}

int64_t Opl2::firstTap(uint64_t whole) {
  // Sample j of the window is chip sample whole - delay - kHalfTaps + 1 + j.
  return static_cast<int64_t>(whole) - (kHalfTaps + 1) - kHalfTaps + 1;
}

bool Opl2::inHistory(int64_t first) const {
  return first >= static_cast<int64_t>(history_base_) && first + 2 * kHalfTaps <= static_cast<int64_t>(generated_);
}

float Opl2::interpolate(const Window& w) const {
  const int taps = 2 * kHalfTaps;
  const float *a = w.a, *b = w.b;
  const float t = w.t;
  float acc = 0;
  const int64_t base = static_cast<int64_t>(history_base_);
  if (inHistory(w.first)) {
    // The whole window is in the history (all but the stream's first
    // frames): the same sum without a test per tap.
    const float* h = history_.data() + (w.first - base);
    for (int j = 0; j < taps; ++j) acc += h[j] * (a[j] + t * (b[j] - a[j]));
    return acc;
  }
  for (int j = 0; j < taps; ++j) {
    int64_t n = w.first + j;
    if (n < base || n >= static_cast<int64_t>(generated_)) continue;
    float s = history_[static_cast<size_t>(n - base)];
    acc += s * (a[j] + t * (b[j] - a[j]));
  }
  return acc;
}

namespace {

// Output frame k's place in the chip's stream: the quotient and remainder of
// k * 49716 by the rate, taken by one division for the first frame of a span
// and then stepped from frame to frame (the same two numbers the division
// gives for each). The remainder is counted in units that divide both
// rates (every remainder is a multiple of such a unit): row * unit. With
// the coefficient rows' places (Opl2::row_place_), place is where row's
// lies: one on from the frame before's.
struct FrameCursor {
  uint64_t whole, row;
  uint64_t step_whole, step_row, rows;
  uint64_t place = 0;
  FrameCursor(uint64_t k, uint32_t rate_hz, uint32_t chip_rate_hz, uint32_t unit, const uint32_t* places)
      : step_whole(chip_rate_hz / rate_hz), step_row(chip_rate_hz % rate_hz / unit), rows(rate_hz / unit) {
    const unsigned __int128 num = static_cast<unsigned __int128>(k) * chip_rate_hz;
    whole = static_cast<uint64_t>(num / rate_hz);
    row = static_cast<uint64_t>(num % rate_hz) / unit;
    if (places) place = places[row];
  }
  void next() {
    whole += step_whole;
    row += step_row;
    if (row >= rows) {
      row -= rows;
      ++whole;
    }
    if (++place == rows) place = 0;
  }
};

// Four floats side by side (GCC's and Clang's vector extension: SSE on
// x86-64, four scalar operations where a target has no vectors). Each lane
// is rounded as the same scalar operation would be. Nothing here or in
// interpolate() is fused into a multiply-add: the file is built with
// -ffp-contract=off (machine/CMakeLists.txt), so a target with FMA keeps
// these sums to the bit too.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Rows of four into columns of four: afterwards r[j] holds element j of
// each of the four rows.
inline void transpose4(Float4 r[4]) {
  const Float4 lo01 = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5);
  const Float4 hi01 = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7);
  const Float4 lo23 = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
  const Float4 hi23 = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
  r[0] = __builtin_shufflevector(lo01, lo23, 0, 1, 4, 5);
  r[1] = __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7);
  r[2] = __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5);
  r[3] = __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7);
}

// The sums of eight frames whose windows start at h[i], each with the
// taps tapsAt(f, j) gives for frame f, four from tap j: for each frame, over
// the taps in order, acc += h[j] * tap[j], as Opl2::interpolate takes it.
// The products are made four taps of a frame at a time and then turned so
// that each lane is one frame; the lanes then add them tap after tap, so
// each frame's sum sees the same operations in the same order as one alone
// and comes out to the bit the same (floating-point addition is not
// reassociated anywhere).
template <class TapsAt>
void sumEightFrames(const float* const h[8], TapsAt tapsAt, float out[8]) {
  constexpr int kTaps = 2 * Opl2::kHalfTaps;
  Float4 acc[2] = {};
  for (int j = 0; j < kTaps; j += 4) {
    for (int g = 0; g < 2; ++g) {  // frames 0-3, then 4-7
      Float4 p[4];
      for (int i = 0; i < 4; ++i) p[i] = load4(h[4 * g + i] + j) * tapsAt(4 * g + i, j);
      transpose4(p);
      for (int i = 0; i < 4; ++i) acc[g] += p[i];
    }
  }
  std::memcpy(out, &acc[0], sizeof acc[0]);
  std::memcpy(out + 4, &acc[1], sizeof acc[1]);
}

#ifdef OPL2_AVX2
// The sums of four groups of eight frames, each group's frames one chip
// sample apart or two (frame f of group g starts at h[g][f + one_more[8 *
// g + f]]), each lane one frame, over the taps in order: acc += sample *
// tap, as Opl2::interpolate takes it (0 to start with, no multiply-add
// fused: the same floats). Frame f of group g has tap j at taps[g][j *
// stride + f]. The four groups' sums are chains of their own, so that each
// add waits for the one before in its own lane only. Reads h[g][0] to
// h[g][39].
__attribute__((target("avx2"))) void sumFramesAvx2(const float* const h[4], const int32_t one_more[32],
                                                   const float* const taps[4], size_t stride, float out[32]) {
  constexpr int kTaps = 2 * Opl2::kHalfTaps;
  __m256 later[4], acc[4];
  for (int g = 0; g < 4; ++g) {
    const __m256i more = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(one_more + 8 * g));
    later[g] = _mm256_castsi256_ps(_mm256_sub_epi32(_mm256_setzero_si256(), more));
    acc[g] = _mm256_setzero_ps();
  }
  for (int j = 0; j < kTaps; ++j)
    for (int g = 0; g < 4; ++g) {
      const __m256 samples = _mm256_blendv_ps(_mm256_loadu_ps(h[g] + j), _mm256_loadu_ps(h[g] + j + 1), later[g]);
      const __m256 tap = _mm256_loadu_ps(taps[g] + static_cast<size_t>(j) * stride);
      acc[g] = _mm256_add_ps(acc[g], _mm256_mul_ps(samples, tap));
    }
  for (int g = 0; g < 4; ++g) _mm256_storeu_ps(out + 8 * g, acc[g]);
}
#endif

// std::lround of a float in the mix's range (|v| < 2^24), inline: halves
// away from zero. v less its integer part toward zero is exact in float.
inline int32_t roundToInt(float v) {
  const int32_t i = static_cast<int32_t>(v);
  const float d = v - static_cast<float>(i);
  return i + (d >= 0.5f) - (d <= -0.5f);
}

}  // namespace

void Opl2::skipSpan(size_t, uint32_t, ns_t end_ns) {
  // Quirk: while nobody hears the stream (or the device is closed) the
  // generator stands still: its registers follow the writes, its envelopes
  // and phases do not move on.
  const uint64_t end = chipSampleAt(end_ns);
  runTimelineTo(end, false);
  if (generated_ < end) {
    generated_ = end;
    history_base_ = generated_;
    history_.clear();
  }
}

void Opl2::mixSpan(int32_t* mix, size_t frames, uint32_t rate_hz, ns_t end_ns) {
  if (frames == 0 || rate_hz == 0) return;
  runTimelineTo(chipSampleAt(end_ns), true);
  generateTo(chipSampleAt(end_ns));
  if (!sounding_) return;
  if (rate_hz != out_rate_hz_) buildFilter(rate_hz);
  // Frames are placed by the span's end time alone, so contiguous spans give
  // a continuous stream whatever their sizes. The end is the frame nearest
  // to end_ns: a caller's end time rounded down to the nanosecond must not
  // move the span back by a frame.
  uint64_t k_end = static_cast<uint64_t>(
      (static_cast<unsigned __int128>(end_ns) * rate_hz + kNsPerSecond / 2) / kNsPerSecond);
  uint64_t k_start = k_end >= frames ? k_end - frames : 0;
  size_t skip = frames - static_cast<size_t>(k_end - k_start);
  auto put = [&](uint64_t k, float sum) {
    const int32_t s = roundToInt(sum * kMixGain);
    const size_t f = skip + static_cast<size_t>(k - k_start);
    mix[2 * f] += s;
    mix[2 * f + 1] += s;
  };
  constexpr int taps = 2 * kHalfTaps;
  FrameCursor at(k_start, rate_hz, kChipRateHz, rem_unit_, row_place_.empty() ? nullptr : row_place_.data());
  uint64_t k = k_start;
#ifdef OPL2_AVX2
  // Thirty-two frames at a time by the coefficients' columns, where the
  // frames are one chip sample apart or two (rates between half the chip's
  // and its own) and their windows, and the sample after them, are in the
  // history; a block that is not goes eight frames at a time below.
  // True when it took the next 32 frames (and moved k on by them).
  const auto whole_block = [&]() {
    if (columns_.empty() || k + 32 > k_end) return false;
    FrameCursor from = at;
    uint64_t first_whole[4], first_place[4];
    int32_t one_more[32];
    bool apart = true;
    for (int i = 0; i < 32; ++i) {
      if (i % 8 == 0) first_whole[i / 8] = at.whole, first_place[i / 8] = at.place;
      one_more[i] = static_cast<int32_t>(at.whole - first_whole[i / 8]) - i % 8;
      apart &= one_more[i] == 0 || one_more[i] == 1;
      at.next();
    }
    if (!apart || firstTap(first_whole[0]) < static_cast<int64_t>(history_base_) ||
        firstTap(first_whole[3]) + 40 > static_cast<int64_t>(generated_)) {
      at = from;
      return false;
    }
    const float* h = history_.data() - static_cast<int64_t>(history_base_);
    const float* hs[4];
    const float* ts[4];
    for (int g = 0; g < 4; ++g) hs[g] = h + firstTap(first_whole[g]), ts[g] = columns_.data() + first_place[g];
    float sums[32];
    sumFramesAvx2(hs, one_more, ts, column_stride_, sums);
    for (int i = 0; i < 32; ++i) put(k + i, sums[i]);
    k += 32;
    return true;
  };
#else
  const auto whole_block = [] { return false; };
#endif
  // Eight frames at a time where their windows are in the history.
  for (; k + 8 <= k_end; k += 8) {
    while (whole_block()) {
    }
    if (k + 8 > k_end) break;
    uint64_t whole[8], row[8], place[8];
    for (int i = 0; i < 8; ++i) {
      whole[i] = at.whole;
      row[i] = at.row;
      place[i] = at.place;
      at.next();
    }
    if (!inHistory(firstTap(whole[0])) || !inHistory(firstTap(whole[7]))) {
      for (int i = 0; i < 8; ++i) put(k + i, interpolate(windowAt(whole[i], row[i] * rem_unit_, rate_hz)));
      continue;
    }
    const float* h = history_.data() - static_cast<int64_t>(history_base_);
    const float* hs[8];
    float sums[8];
    for (int i = 0; i < 8; ++i) hs[i] = h + firstTap(whole[i]);
    if (!coefficients_.empty()) {
      // Each frame's taps taken beforehand: a row of the coefficients,
      // which holds interpolate()'s a[j] + t * (b[j] - a[j]) (the same float).
      const float* cs[8];
      for (int i = 0; i < 8; ++i) cs[i] = &coefficients_[place[i] * taps];
      sumEightFrames(hs, [&](int f, int j) { return load4(cs[f] + j); }, sums);
    } else {
      // Each frame's taps between its two filter rows.
      Window ws[8];
      Float4 weight[8];
      for (int i = 0; i < 8; ++i) {
        ws[i] = windowAt(whole[i], row[i] * rem_unit_, rate_hz);
        weight[i] = Float4{ws[i].t, ws[i].t, ws[i].t, ws[i].t};
      }
      sumEightFrames(
          hs,
          [&](int f, int j) {
            const Float4 av = load4(ws[f].a + j);
            return av + weight[f] * (load4(ws[f].b + j) - av);
          },
          sums);
    }
    for (int i = 0; i < 8; ++i) put(k + i, sums[i]);
  }
  for (; k < k_end; ++k) {
    put(k, interpolate(windowAt(at.whole, at.row * rem_unit_, rate_hz)));
    at.next();
  }
  // Drop the chip samples no later span needs.
  uint64_t next_whole = static_cast<uint64_t>((static_cast<unsigned __int128>(k_end) * kChipRateHz) / rate_hz);
  int64_t keep_from = static_cast<int64_t>(next_whole) - 2 * kHalfTaps - 8;
  if (keep_from > static_cast<int64_t>(history_base_)) {
    size_t drop = std::min<size_t>(history_.size(), static_cast<size_t>(keep_from - static_cast<int64_t>(history_base_)));
    history_.erase(history_.begin(), history_.begin() + static_cast<ptrdiff_t>(drop));
    history_base_ += drop;
  }
}

}  // namespace machine
