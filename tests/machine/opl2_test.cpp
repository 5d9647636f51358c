// The OPL2 against what the chip does: its waveform registers muted by
// register 0x01, its status and timers, writes on their exact sample, and a
// clean resampling of its 49716 Hz stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/opl2.h"

namespace {

using machine::Clock;
using machine::ns_t;
using machine::Opl2;

constexpr ns_t kUs = 1000;

// Power of x at freq_hz (Goertzel).
double PowerAt(const std::vector<float>& x, double freq_hz, double rate_hz) {
  double w = 2 * M_PI * freq_hz / rate_hz, c = 2 * std::cos(w), s1 = 0, s2 = 0;
  for (float v : x) {
    double s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

double Db(double ratio) { return 10 * std::log10(ratio); }

struct Chip {
  Clock clock;
  Opl2 opl{clock};
  uint64_t next_frame = 0;

  void write(uint8_t reg, uint8_t value) {
    opl.writeAddress(reg);
    opl.writeData(value);
  }
  // Channel 0 as one steady carrier (the modulator silent and added, not
  // modulating), keyed on with the given F-number, block and multiple.
  void tone(uint16_t fnum, uint8_t block, uint8_t multiple, uint8_t waveform, bool key_on = true) {
    write(0x20, 0x01);
    write(0x40, 0x3F);
    write(0x60, 0xF0);
    write(0x80, 0x00);
    write(0x23, uint8_t(0x20 | multiple));  // sustained
    write(0x43, 0x00);
    write(0x63, 0xF0);
    write(0x83, 0x00);
    write(0xC0, 0x01);
    write(0xE3, waveform);
    write(0xA0, uint8_t(fnum));
    write(0xB0, uint8_t((key_on ? 0x20 : 0) | block << 2 | fnum >> 8));
  }
  // The next `seconds` of the mono stream (from power-on on the first
  // call), read in spans of `span` frames as a mixer would.
  std::vector<float> render(double seconds, uint32_t rate_hz, size_t span = 480) {
    size_t frames = size_t(seconds * rate_hz);
    std::vector<float> out;
    uint64_t& k = next_frame;
    while (out.size() < frames) {
      size_t n = std::min(span, frames - out.size());
      k += n;
      ns_t end = ns_t((unsigned __int128)k * machine::kNsPerSecond / rate_hz);
      std::vector<int32_t> mix(2 * n, 0);
      clock.advanceTo(end);
      opl.mixSpan(mix.data(), n, rate_hz, end);
      for (size_t i = 0; i < n; ++i) out.push_back(float(mix[2 * i]));
    }
    return out;
  }
};

TEST(Opl2Waveforms, SineUnlessRegister01Bit5IsSet) {
  // 440 Hz: F-number 580 in block 4. Waveform 2 is |sin|, whose lowest
  // partial is at twice the note's frequency; a sine has only the note's.
  struct Case {
    uint8_t reg01, waveform;
    bool sine;
  };
  const Case cases[] = {{0x00, 2, true}, {0x00, 3, true}, {0x20, 2, false}, {0x20, 0, true}};
  for (const Case& c : cases) {
    Chip chip;
    chip.write(0x01, c.reg01);
    chip.tone(580, 4, 1, c.waveform);
    chip.render(0.05, 48000);
    std::vector<float> x = chip.render(0.5, 48000);
    double f1 = PowerAt(x, 440, 48000), f2 = PowerAt(x, 880, 48000);
    SCOPED_TRACE(testing::Message() << "reg 01 = " << int(c.reg01) << ", waveform " << int(c.waveform));
    if (c.sine) {
      EXPECT_LT(Db(f2 / f1), -40);
    } else {
      EXPECT_GT(Db(f2 / f1), 20);
    }
  }
}

TEST(Opl2Waveforms, StoredWaveformSoundsOnceBit5IsSetAndOnlyTheOpl2sFour) {
  // Written while the bit is clear, the waveform comes into force when it
  // is set; waveform 6 (an OPL3's) sounds as the OPL2's 2.
  Chip late, direct, opl3;
  late.tone(580, 4, 1, 2);
  late.write(0x01, 0x20);
  direct.write(0x01, 0x20);
  direct.tone(580, 4, 1, 2);
  opl3.write(0x01, 0x20);
  opl3.tone(580, 4, 1, 6);
  std::vector<float> a = late.render(0.2, 48000), b = direct.render(0.2, 48000), c = opl3.render(0.2, 48000);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b, c);
  EXPECT_EQ(late.opl.reg(0xE3), 2);  // the register keeps what was written
}

TEST(Opl2Status, TimersAndFlagsAsTheChipHasThem) {
  Chip chip;
  auto status = [&] { return chip.opl.readStatus(); };
  EXPECT_EQ(status(), 0x06);  // nothing set; the low bits read 0x06
  // The classic AdLib detection.
  chip.write(0x04, 0x60);
  chip.write(0x04, 0x80);
  uint8_t s1 = status();
  chip.write(0x02, 0xFF);
  chip.write(0x04, 0x21);  // start timer 1, timer 2 masked
  ns_t start = chip.clock.now_ns();
  chip.clock.advanceTo(start + 79 * kUs);
  EXPECT_EQ(status(), 0x06);
  chip.clock.advanceTo(start + 81 * kUs);
  uint8_t s2 = status();
  EXPECT_EQ(s1 & 0xE0, 0x00);
  EXPECT_EQ(s2 & 0xE0, 0xC0);
  EXPECT_EQ(s2, 0xC6);
  // The reset clears the flag; the running timer sets it again a period on.
  chip.write(0x04, 0x80);
  EXPECT_EQ(status(), 0x06);
  chip.clock.advanceTo(start + 161 * kUs);
  EXPECT_EQ(status(), 0xC6);
  // Setting the mask clears the flag, and a masked timer never sets it.
  chip.write(0x04, 0x41);
  EXPECT_EQ(status(), 0x06);
  chip.clock.advanceTo(start + 2000 * kUs);
  EXPECT_EQ(status(), 0x06);
  // Timer 2 counts 320 us steps: a preset of 0xFE overflows after 640 us.
  chip.write(0x04, 0x80);
  chip.write(0x03, 0xFE);
  chip.write(0x04, 0x42);
  start = chip.clock.now_ns();
  chip.clock.advanceTo(start + 630 * kUs);
  EXPECT_EQ(status(), 0x06);
  chip.clock.advanceTo(start + 650 * kUs);
  EXPECT_EQ(status(), 0xA6);
}

TEST(Opl2Timing, AWriteTakesEffectOnTheSampleOfItsTime) {
  // At the chip's own rate: a key-on anywhere inside chip sample 1000 gives
  // the same stream, whatever spans the mixer reads in; one made in sample
  // 1001 gives another, from the frames that sample reaches on.
  const uint32_t rate = Opl2::kChipRateHz;
  auto sampleTime = [](uint64_t s) { return ns_t((s * machine::kNsPerSecond + rate - 1) / rate); };
  Chip early, late, next;
  for (Chip* c : {&early, &late, &next}) c->tone(580, 4, 1, 0, false);
  early.clock.advanceTo(sampleTime(1000));
  late.clock.advanceTo(sampleTime(1001) - 1);
  next.clock.advanceTo(sampleTime(1001));
  ASSERT_EQ(Opl2::chipSampleAt(sampleTime(1000)), 1000u);
  ASSERT_EQ(Opl2::chipSampleAt(sampleTime(1001) - 1), 1000u);
  for (Chip* c : {&early, &late, &next}) c->write(0xB0, 0x31);
  std::vector<float> x = early.render(0.1, rate, 333);
  std::vector<float> y = late.render(0.1, rate, 1000);
  std::vector<float> z = next.render(0.1, rate, 77);
  EXPECT_EQ(x, y);
  size_t first_difference = 0;
  while (first_difference < x.size() && x[first_difference] == z[first_difference]) ++first_difference;
  EXPECT_GT(first_difference, 1000u);
  EXPECT_LE(first_difference, 1001u + 2 * Opl2::kHalfTaps);
}

TEST(Opl2Resampling, NoImagesOfTheChipRateInTheOutput) {
  // A 9 kHz sine at 49716 Hz has an image at 40.7 kHz that a poor resampler
  // folds back to 7.3 kHz at 48 kHz; spans of any size join seamlessly.
  Chip chip, chunked;
  for (Chip* c : {&chip, &chunked}) c->tone(741, 7, 2, 0);  // 741 * 49716 / 8192 * 2 Hz
  const double tone = 741.0 * 49716 / 8192 * 2;
  const double image = 48000 - (49716 - tone);
  chip.render(0.05, 48000);
  chunked.render(0.05, 48000, 37);
  std::vector<float> x = chip.render(0.5, 48000);
  std::vector<float> y = chunked.render(0.5, 48000, 37);
  EXPECT_EQ(x, y);
  EXPECT_LT(Db(PowerAt(x, image, 48000) / PowerAt(x, tone, 48000)), -70);
}

TEST(Opl2Resampling, TheStreamKeepsItsHashAtEachRate) {
  // A chord with feedback, vibrato and tremolo, and a note that ends, read
  // from power-on (the first frames' windows reach before the stream) in
  // spans of uneven sizes: the 64-bit FNV-1a hash of the frames, taken from
  // the resampler as first written (any faster form must give them to the
  // bit). 40000 Hz has 10000 remainders of k * 49716 by the rate and 44101
  // Hz one for every frame: too many for a table of each one's taps.
  struct Case {
    uint32_t rate_hz;
    size_t span;
    uint64_t hash;
  };
  const Case cases[] = {{8000, 1, 0xe407ff74ef564bb0}, {11025, 7, 0x59621592fc31c520},
                        {22050, 333, 0xce3abb7ec248b4a5}, {44100, 480, 0xf6d60b4e96ab63f7},
                        {48000, 3, 0x30279b0d5cabbfe4}, {48000, 686, 0x30279b0d5cabbfe4},
                        {49716, 512, 0x2258d83699b801ba}, {96000, 1001, 0x2129a92f544434fa},
                        {40000, 686, 0x2a16ba4575dccc90}, {44101, 441, 0xd08a006911b26ab5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate_hz) + " Hz in spans of " + std::to_string(c.span));
    Chip chip;
    chip.tone(741, 4, 2, 0);
    for (auto [reg, value] : {std::pair<uint8_t, uint8_t>{0x21, 0xE2}, {0x41, 0x10}, {0x61, 0xF2}, {0x81, 0x35},
                              {0x24, 0x61}, {0x44, 0x04}, {0x64, 0xC3}, {0x84, 0x26}, {0xC1, 0x0C},
                              {0xA1, 0x81}, {0xB1, 0x2E}, {0xBD, 0xC0}})
      chip.write(reg, value);
    std::vector<float> x = chip.render(0.3, c.rate_hz, c.span);
    chip.write(0xB1, 0x0E);  // the second note released
    std::vector<float> y = chip.render(0.2, c.rate_hz, c.span);
    x.insert(x.end(), y.begin(), y.end());
    uint64_t h = 0xcbf29ce484222325ull;
    for (float v : x) {
      const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
      for (int b = 0; b < 4; ++b) h = (h ^ ((u >> (8 * b)) & 0xFF)) * 0x100000001b3ull;
    }
    EXPECT_EQ(h, c.hash);
  }
}

}  // namespace
