#include "machine/opl2.h"

#include <algorithm>
#include <cmath>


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

Opl2::Window Opl2::windowOf(uint64_t k, uint32_t rate_hz) const {
  const int taps = 2 * kHalfTaps;
  unsigned __int128 num = static_cast<unsigned __int128>(k) * kChipRateHz;
  uint64_t whole = static_cast<uint64_t>(num / rate_hz);
  uint64_t rem = static_cast<uint64_t>(num % rate_hz);
  double phase = static_cast<double>(rem) * kPhases / rate_hz;
  int ph = static_cast<int>(phase);
  Window w;
  w.t = static_cast<float>(phase - ph);
  w.a = &filter_[static_cast<size_t>(ph) * taps];
  w.b = w.a + taps;
  // Sample j of the window is chip sample whole - delay - kHalfTaps + 1 + j.
  w.first = static_cast<int64_t>(whole) - (kHalfTaps + 1) - kHalfTaps + 1;
  return w;
}

bool Opl2::inHistory(const Window& w) const {
  return w.first >= static_cast<int64_t>(history_base_) &&
         w.first + 2 * kHalfTaps <= static_cast<int64_t>(generated_);
}

float Opl2::interpolate(const Window& w) const {
  const int taps = 2 * kHalfTaps;
  const float *a = w.a, *b = w.b;
  const float t = w.t;
  float acc = 0;
  const int64_t base = static_cast<int64_t>(history_base_);
  if (inHistory(w)) {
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
  uint64_t k = k_start;
  // Four frames at a time where their windows are in the history: four
  // sums side by side, each taken tap by tap in the same order as one alone
  // (so to the bit the same), which the processor works at once.
  constexpr int taps = 2 * kHalfTaps;
  for (; k + 4 <= k_end; k += 4) {
    const Window w[4] = {windowOf(k, rate_hz), windowOf(k + 1, rate_hz), windowOf(k + 2, rate_hz),
                         windowOf(k + 3, rate_hz)};
    if (!inHistory(w[0]) || !inHistory(w[3])) {
      for (int i = 0; i < 4; ++i) put(k + i, interpolate(w[i]));
      continue;
    }
    const float* h = history_.data() - static_cast<int64_t>(history_base_);
    const float *h0 = h + w[0].first, *h1 = h + w[1].first, *h2 = h + w[2].first, *h3 = h + w[3].first;
    const float *a0 = w[0].a, *a1 = w[1].a, *a2 = w[2].a, *a3 = w[3].a;
    const float *b0 = w[0].b, *b1 = w[1].b, *b2 = w[2].b, *b3 = w[3].b;
    const float t0 = w[0].t, t1 = w[1].t, t2 = w[2].t, t3 = w[3].t;
    float acc0 = 0, acc1 = 0, acc2 = 0, acc3 = 0;
    for (int j = 0; j < taps; ++j) {
      acc0 += h0[j] * (a0[j] + t0 * (b0[j] - a0[j]));
      acc1 += h1[j] * (a1[j] + t1 * (b1[j] - a1[j]));
      acc2 += h2[j] * (a2[j] + t2 * (b2[j] - a2[j]));
      acc3 += h3[j] * (a3[j] + t3 * (b3[j] - a3[j]));
    }
    put(k, acc0);
    put(k + 1, acc1);
    put(k + 2, acc2);
    put(k + 3, acc3);
  }
  for (; k < k_end; ++k) put(k, interpolate(windowOf(k, rate_hz)));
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
