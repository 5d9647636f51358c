// The tone generator against its reference, the Nuked OPL3 emulator in its
// OPL2 mode as libadplug 2.3.3 ships it: the same register writes on the
// same samples must give the same samples, bit for bit, whatever the writes
// do. Where the library is installed the two run side by side; everywhere,
// the samples of each program are held to hashes taken from a run that
// matched it, so the tests keep their meaning if the library moves or is
// missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "machine/ym3812.h"

#if HAVE_ADPLUG
extern "C" {
#include <adplug/nukedopl.h>
}
#endif

namespace {

using machine::Ym3812;

struct Write {
  uint32_t at_sample;
  uint8_t reg, value;
};

// A register program as it reaches the tone generator from the OPL2 (the
// chip's side of machine::Opl2): register 0x01 goes on without its bit 5,
// and a waveform register sounds its value only while that bit is set, a
// sine (0) otherwise; when the bit changes, every waveform register is sent
// again as it now sounds. Neither the reference nor our tone generator
// models the bit, so both are given what the OPL2 sends.
std::vector<Write> ThroughTheOpl2(const std::vector<Write>& program) {
  std::vector<Write> out;
  uint8_t waveform[0x16] = {};
  bool enabled = false;
  for (const Write& w : program) {
    if (w.reg == 0x01) {
      const bool now = w.value & 0x20;
      out.push_back({w.at_sample, 0x01, uint8_t(w.value & ~0x20)});
      if (now != enabled) {
        enabled = now;
        for (uint8_t i = 0; i < 0x16; ++i) out.push_back({w.at_sample, uint8_t(0xE0 + i), uint8_t(enabled ? waveform[i] & 3 : 0)});
      }
    } else if (w.reg >= 0xE0 && w.reg <= 0xF5) {
      waveform[w.reg - 0xE0] = w.value;
      out.push_back({w.at_sample, w.reg, uint8_t(enabled ? w.value & 3 : 0)});
    } else {
      out.push_back(w);
    }
  }
  return out;
}

// Channel 0's carrier alone, its phase stepping exactly one of 1024 steps a
// sample (F-number 512, block 1, multiple 1), through every waveform at
// every attenuation: every entry of both tables is heard in turn.
std::vector<Write> EveryPhaseProgram(uint32_t& samples) {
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
  samples = t;
  return ThroughTheOpl2(w);
}

// A register program drawn at random but shaped like music: instruments
// loaded into channels, notes keyed on and off, pitch bends, now and then a
// rhythm-mode or depth change, and waveforms with and without the enable
// bit (register 0x01 written now and then, its bit 5 set or clear at random),
// as the OPL2 passes them on.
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
    switch (pick(rhythm ? 13 : 12)) {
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
      case 11: out.push_back({t, 0x01, v}); break;                   // the waveform enable bit, 5
      default: out.push_back({t, 0xBD, uint8_t(v | 0x20)}); break;  // rhythm mode, drums keyed
    }
  }
  return ThroughTheOpl2(out);
}

constexpr uint32_t kRandomSamples = 4 * Ym3812::kRateHz;

// Notes far apart, as a tune plays them: instruments with feedback and
// tremolo or vibrato, F-numbers that barely move the phase (0 and 1 among
// them), keys released to the floor and long silences after, and the depths
// of register 0xBD changed between notes. Between writes the generator works
// whole blocks of samples, and channels that stand still as one share.
std::vector<Write> SparseProgram(uint32_t seed, uint32_t samples) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  std::vector<Write> out = {{0, 0x01, uint8_t(pick(2) ? 0x20 : 0)}};
  uint32_t t = 0;
  while (t < samples) {
    t += 500 + pick(20000);
    const uint8_t ch = static_cast<uint8_t>(pick(9));
    const uint8_t mod = static_cast<uint8_t>((ch / 3) * 8 + ch % 3);
    for (uint8_t op : {mod, uint8_t(mod + 3)}) {
      out.push_back({t, uint8_t(0x20 + op), uint8_t(rng() & 0xF3)});  // tremolo, vibrato, sustain, multiple
      out.push_back({t, uint8_t(0x40 + op), uint8_t(rng() & 0x1F)});
      out.push_back({t, uint8_t(0x60 + op), uint8_t(0x80 | (rng() & 0x7F))});
      out.push_back({t, uint8_t(0x80 + op), uint8_t(rng() | 0x08)});  // a release that reaches the floor
      out.push_back({t, uint8_t(0xE0 + op), uint8_t(rng())});
    }
    out.push_back({t, uint8_t(0xC0 + ch), uint8_t(rng())});
    static constexpr uint16_t kFnums[] = {0, 1, 2, 0x80, 0x181, 0x2AE, 0x3FF};
    const uint16_t fnum = kFnums[pick(7)];
    out.push_back({t, uint8_t(0xA0 + ch), uint8_t(fnum)});
    out.push_back({t, uint8_t(0xB0 + ch), uint8_t(0x20 | pick(8) << 2 | fnum >> 8)});
    if (pick(3) == 0) out.push_back({t + pick(3), 0xBD, uint8_t(rng() & 0xC0)});
    out.push_back({t + 200 + pick(3000), uint8_t(0xB0 + ch), uint8_t(pick(8) << 2 | fnum >> 8)});  // key off
  }
  std::stable_sort(out.begin(), out.end(), [](const Write& a, const Write& b) { return a.at_sample < b.at_sample; });
  return ThroughTheOpl2(out);
}
constexpr uint32_t kSparseSamples = 20 * Ym3812::kRateHz;

// Channel 0 with both operators heard, its phase stepping one of 1024 steps
// a sample until it stops (F-number 0) right at the start of the sine's
// negative half, then released to the floor, and only there given the
// strongest feedback: with no phase advance at all, the feedback keeps the
// modulator's sign turning (0, 0, -1, 0, 0, -1, ...), so the channel must
// never be taken for one that stands still.
std::vector<Write> FrozenAtTheHalfProgram(uint32_t& samples) {
  samples = 4000;
  return ThroughTheOpl2({{0, 0x20, 0x21}, {0, 0x23, 0x21}, {0, 0x40, 0x00}, {0, 0x43, 0x00}, {0, 0x60, 0xF0},
                         {0, 0x63, 0xF0}, {0, 0x80, 0x0F}, {0, 0x83, 0x0F}, {0, 0xC0, 0x01}, {0, 0xA0, 0x00},
                         {16, 0xB0, 0x26}, {16 + 512, 0xB0, 0x24}, {600, 0xB0, 0x04}, {800, 0xC0, 0x0F}});
}

// Our tone generator through `writes` (sorted by sample) for `samples`
// samples: the 64-bit FNV-1a hash of the samples, little-endian.
uint64_t HashOfOurs(const std::vector<Write>& writes, uint32_t samples) {
  Ym3812 ours;
  uint64_t h = 0xcbf29ce484222325ull;
  size_t w = 0;
  for (uint32_t n = 0; n < samples; ++n) {
    for (; w < writes.size() && writes[w].at_sample <= n; ++w) ours.write(writes[w].reg, writes[w].value);
    int16_t s = 0;
    ours.generate(&s, 1);
    for (uint8_t byte : {uint8_t(uint16_t(s)), uint8_t(uint16_t(s) >> 8)}) h = (h ^ byte) * 0x100000001b3ull;
  }
  return h;
}

// The same, with the samples between two writes generated in one run (as
// the OPL2 asks for them): to the sample what one at a time gives.
uint64_t HashOfOursInRuns(const std::vector<Write>& writes, uint32_t samples) {
  Ym3812 ours;
  uint64_t h = 0xcbf29ce484222325ull;
  std::vector<int16_t> run;
  size_t w = 0;
  for (uint32_t n = 0; n < samples;) {
    for (; w < writes.size() && writes[w].at_sample <= n; ++w) ours.write(writes[w].reg, writes[w].value);
    const uint32_t end = w < writes.size() ? std::min(samples, writes[w].at_sample) : samples;
    run.resize(end - n);
    ours.generate(run.data(), run.size());
    for (int16_t s : run)
      for (uint8_t byte : {uint8_t(uint16_t(s)), uint8_t(uint16_t(s) >> 8)}) h = (h ^ byte) * 0x100000001b3ull;
    n = end;
  }
  return h;
}

// The hash of each program's samples, taken when ours matched the reference
// sample for sample (libadplug 2.3.3, Debian 12's 2.3.3+dfsg-2). A hash that
// moves means the chip sounds different: compare with the reference before
// taking a new one.
constexpr uint64_t kEveryPhaseHash = 0x490c931998844be9;
constexpr uint64_t kFrozenAtTheHalfHash = 0x4fa3062534c6d5de;
struct Golden {
  uint32_t seed;
  bool rhythm;
  uint64_t hash;
};
constexpr Golden kRandomHashes[] = {
    {1, false, 0xce9d96f97461be18}, {1, true, 0x7d4e9214ffb6c61e},
    {2, false, 0x0182b365f578a8c6}, {2, true, 0xa9db88eedccf8816},
    {3, false, 0x83b42dc75c9b5521}, {3, true, 0x42bb96112822cc1c},
    {4, false, 0x46f1e042ac772d62}, {4, true, 0xc86245aa1271c2e5},
    {5, false, 0xc13fb79ef4d8cc19}, {5, true, 0xefa8f6eb414ae51b},
    {6, false, 0x599f4819bef69572}, {6, true, 0x8d758b8be9d82fe8},
    {7, false, 0x64eda7edd4200ce6}, {7, true, 0x7594286a262f082d},
    {8, false, 0xb82cda7e72878fbf}, {8, true, 0x698d5bceb6e391aa},
    {9, false, 0x04e5fc690e136d3a}, {9, true, 0xc85e0fec7a2412e3},
    {10, false, 0x0a268d2581ca8231}, {10, true, 0xc299c8c22337bdfd},
    {11, false, 0x27283355949c9b4e}, {11, true, 0xbe0a210ca1c668e8},
    {12, false, 0x413e363bcebb5ece}, {12, true, 0xd882551dd3357432},
    {13, false, 0xf04f54d8e9b15707}, {13, true, 0x830d97f5dc96c654},
    {14, false, 0x81e1b25520862bb3}, {14, true, 0xf1dbf10ade494d3c},
    {15, false, 0x8f2bc5dc68456960}, {15, true, 0x45bb059529714995},
    {16, false, 0xbfb76e28640917ba}, {16, true, 0x1af60bea0527c765},
    {17, false, 0xa280e553c3f88e34}, {17, true, 0x59cde8e2a960b7c1},
    {18, false, 0x390b00b449c03307}, {18, true, 0xd9ed2b1a86fefbc4},
    {19, false, 0x519ce1f0e605448b}, {19, true, 0x2c93f15dd87640d9},
    {20, false, 0xfe2bccf4a8f47dd5}, {20, true, 0xd97472b5a9f80b85},
    {21, false, 0x5255ae4f076290ce}, {21, true, 0xa0b3375f3b4334a7},
    {22, false, 0x7a93b4f32f05d0b6}, {22, true, 0x16c670ff57da2f7e},
    {23, false, 0xffbc4cb75489fe24}, {23, true, 0xef001a24fa8f81af},
    {24, false, 0x0b965cc3d5fbf76e}, {24, true, 0x4f07b20884781249},
};

TEST(Ym3812Golden, EveryPhaseOfEveryWaveformKeepsItsHash) {
  uint32_t samples = 0;
  const std::vector<Write> program = EveryPhaseProgram(samples);
  EXPECT_EQ(HashOfOurs(program, samples), kEveryPhaseHash);
}

TEST(Ym3812Golden, RandomRegisterProgramsKeepTheirHashes) {
  for (const Golden& g : kRandomHashes) {
    SCOPED_TRACE("seed " + std::to_string(g.seed) + (g.rhythm ? " with rhythm mode" : ""));
    EXPECT_EQ(HashOfOurs(RandomProgram(g.seed, kRandomSamples, g.rhythm), kRandomSamples), g.hash);
  }
}

// Taken as kRandomHashes were, the samples made in runs between writes.
constexpr Golden kSparseHashes[] = {
    {1, false, 0x818ffed290706b10}, {2, false, 0xe7bcb323bf33021b},
    {3, false, 0xe10d7cf4e922125b}, {4, false, 0x06aa9e4c1375a72b},
};

TEST(Ym3812Golden, SparseNotesKeepTheirHashes) {
  for (const Golden& g : kSparseHashes) {
    SCOPED_TRACE("seed " + std::to_string(g.seed));
    const std::vector<Write> program = SparseProgram(g.seed, kSparseSamples);
    EXPECT_EQ(HashOfOursInRuns(program, kSparseSamples), g.hash);
    EXPECT_EQ(HashOfOurs(program, kSparseSamples), g.hash);
  }
}

TEST(Ym3812Golden, AChannelAtTheFloorWhoseSignTurnsKeepsItsHash) {
  uint32_t samples = 0;
  const std::vector<Write> program = FrozenAtTheHalfProgram(samples);
  EXPECT_EQ(HashOfOursInRuns(program, samples), kFrozenAtTheHalfHash);
}

TEST(Ym3812Golden, RunsBetweenWritesGiveTheSameSamples) {
  uint32_t samples = 0;
  const std::vector<Write> program = EveryPhaseProgram(samples);
  EXPECT_EQ(HashOfOursInRuns(program, samples), kEveryPhaseHash);
  for (const Golden& g : kRandomHashes) {
    SCOPED_TRACE("seed " + std::to_string(g.seed) + (g.rhythm ? " with rhythm mode" : ""));
    EXPECT_EQ(HashOfOursInRuns(RandomProgram(g.seed, kRandomSamples, g.rhythm), kRandomSamples), g.hash);
  }
}

#if HAVE_ADPLUG

// Runs both chips through `writes` (sorted by sample) for `samples` samples,
// ours one sample at a time or in runs between writes; returns "" when they
// agree, or where and how they first part.
std::string Compare(const std::vector<Write>& writes, uint32_t samples, bool in_runs = false) {
  static opl3_chip ref;  // large; one at a time
  OPL3_Reset(&ref, Ym3812::kRateHz);
  Ym3812 ours;
  size_t w = 0;
  std::vector<int16_t> run;
  size_t next = 0;
  for (uint32_t n = 0; n < samples; ++n) {
    while (w < writes.size() && writes[w].at_sample <= n) {
      OPL3_WriteReg(&ref, writes[w].reg, writes[w].value);
      ours.write(writes[w].reg, writes[w].value);
      ++w;
    }
    if (next == run.size()) {
      const uint32_t end = in_runs && w < writes.size() ? std::min(samples, writes[w].at_sample) : in_runs ? samples : n + 1;
      run.resize(end - n);
      ours.generate(run.data(), run.size());
      next = 0;
    }
    const int16_t mine = run[next++];
    int16_t frame[4] = {};
    OPL3_Generate(&ref, frame);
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

TEST(Ym3812AgainstReference, EveryPhaseOfEveryWaveformAtEveryAttenuation) {
  uint32_t samples = 0;
  const std::vector<Write> program = EveryPhaseProgram(samples);
  EXPECT_EQ(Compare(program, samples), "");
}

TEST(Ym3812AgainstReference, RandomRegisterProgramsGiveTheSameSamples) {
  for (const Golden& g : kRandomHashes) {
    SCOPED_TRACE("seed " + std::to_string(g.seed) + (g.rhythm ? " with rhythm mode" : ""));
    EXPECT_EQ(Compare(RandomProgram(g.seed, kRandomSamples, g.rhythm), kRandomSamples), "");
  }
}

TEST(Ym3812AgainstReference, AChannelAtTheFloorWhoseSignTurns) {
  uint32_t samples = 0;
  const std::vector<Write> program = FrozenAtTheHalfProgram(samples);
  EXPECT_EQ(Compare(program, samples, true), "");
}

TEST(Ym3812AgainstReference, SparseNotesInRunsGiveTheSameSamples) {
  for (const Golden& g : kSparseHashes) {
    SCOPED_TRACE("seed " + std::to_string(g.seed));
    EXPECT_EQ(Compare(SparseProgram(g.seed, kSparseSamples), kSparseSamples, true), "");
  }
}

#endif  // HAVE_ADPLUG

}  // namespace
