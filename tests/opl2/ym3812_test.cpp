// The tone generator against the reference emulator (Nuked OPL3 in its OPL2
// mode, as libadplug ships it): the same register writes on the same
// samples must give the same samples, bit for bit, whatever the writes do.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "machine/ym3812.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace {

using machine::Ym3812;

struct Write {
  uint32_t at_sample;
  uint8_t reg, value;
};

// Runs both chips through `writes` (sorted by sample) for `samples` samples;
// returns "" when they agree, or where and how they first part.
std::string Compare(const std::vector<Write>& writes, uint32_t samples) {
  static opl3_chip ref;  // large; one at a time
  OPL3_Reset(&ref, Ym3812::kRateHz);
  Ym3812 ours;
  size_t w = 0;
  int16_t mine = 0;
  for (uint32_t n = 0; n < samples; ++n) {
    while (w < writes.size() && writes[w].at_sample <= n) {
      OPL3_WriteReg(&ref, writes[w].reg, writes[w].value);
      ours.write(writes[w].reg, writes[w].value);
      ++w;
    }
    int16_t frame[4] = {};
    OPL3_Generate(&ref, frame);
    ours.generate(&mine, 1);
    if (mine != frame[0]) {
      std::string last;
      for (size_t i = w >= 6 ? w - 6 : 0; i < w; ++i) {
        char buf[48];
        std::snprintf(buf, sizeof buf, " [%u] %02X=%02X", writes[i].at_sample, writes[i].reg, writes[i].value);
        last += buf;
      }
      return "sample " + std::to_string(n) + ": ours " + std::to_string(mine) + ", reference " +
             std::to_string(frame[0]) + "; last writes" + last;
    }
  }
  return "";
}

// A register program drawn at random but shaped like music: instruments
// loaded into channels, notes keyed on and off, pitch bends, now and then a
// rhythm-mode or depth change, waveforms with and without the enable bit.
std::vector<Write> RandomProgram(uint32_t seed, uint32_t samples, bool rhythm) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  static constexpr uint8_t kOps[18] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21};
  std::vector<Write> out;
  uint32_t t = 0;
  while (t < samples) {
    t += pick(4) == 0 ? pick(4000) : pick(300);
    const uint8_t v = static_cast<uint8_t>(rng());
    const uint8_t op = kOps[pick(18)];
    const uint8_t ch = static_cast<uint8_t>(pick(9));
    switch (pick(rhythm ? 12 : 11)) {
      case 0: out.push_back({t, uint8_t(0x20 + op), v}); break;
      case 1: out.push_back({t, uint8_t(0x40 + op), uint8_t(v & (pick(2) ? 0xFF : 0xC7))}); break;
      case 2: out.push_back({t, uint8_t(0x60 + op), v}); break;
      case 3: out.push_back({t, uint8_t(0x80 + op), v}); break;
      case 4: out.push_back({t, uint8_t(0xE0 + op), v}); break;
      case 5: out.push_back({t, uint8_t(0xA0 + ch), v}); break;
      case 6:
      case 7: out.push_back({t, uint8_t(0xB0 + ch), v}); break;  // key on or off, block, F-number
      case 8: out.push_back({t, uint8_t(0xC0 + ch), v}); break;
      case 9: out.push_back({t, 0x08, v}); break;
      case 10: out.push_back({t, 0xBD, uint8_t(v & 0xC0)}); break;  // depths, rhythm mode off
      default: out.push_back({t, 0xBD, uint8_t(v | 0x20)}); break;  // rhythm mode, drums keyed
    }
  }
  return out;
}

// Channel 0's carrier alone, its phase stepping exactly one of 1024 steps a
// sample (F-number 512, block 1, multiple 1), through every waveform at
// every attenuation: every entry of both tables is heard in turn.
TEST(Ym3812AgainstReference, EveryPhaseOfEveryWaveformAtEveryAttenuation) {
  std::vector<Write> w = {{0, 0x01, 0x20}, {0, 0x20, 0x00}, {0, 0x40, 0x3F}, {0, 0x23, 0x21}, {0, 0x43, 0x00},
                          {0, 0x63, 0xF0}, {0, 0x83, 0x00}, {0, 0xC0, 0x01}, {0, 0xA0, 0x00}, {0, 0xB0, 0x26}};
  uint32_t t = 16;
  for (uint8_t wf = 0; wf < 4; ++wf) {
    for (uint8_t tl = 0; tl < 64; ++tl) {
      w.push_back({t, 0xE3, wf});
      w.push_back({t, 0x43, tl});
      t += 1024;
    }
  }
  EXPECT_EQ(Compare(w, t), "");
}

TEST(Ym3812AgainstReference, RandomRegisterProgramsGiveTheSameSamples) {
  constexpr uint32_t kSamples = 4 * Ym3812::kRateHz;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    for (bool rhythm : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (rhythm ? " with rhythm mode" : ""));
      EXPECT_EQ(Compare(RandomProgram(seed, kSamples, rhythm), kSamples), "");
    }
  }
}

}  // namespace
