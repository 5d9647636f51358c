// The YM3812's tone generator (see ym3812.h). Follows the arithmetic of the
// Nuked OPL3 emulator, Copyright (C) 2013-2016 Alexey Khokholov (Nuke.YKT);
// a changed work offered under the GNU Lesser General Public License,
// version 2.1 or later (LICENSE.LGPL-2.1), WITHOUT ANY WARRANTY. Written
// 2026-12-22; later changes: git log -- machine/ym3812.*.
#include "machine/ym3812.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace machine {

namespace {

// The chip's two ROMs, generated here by the formulas that reproduce them
// (the tests hear every entry against the reference emulator, whose tables
// were read from the chip's die):
//   log-sine   round(-log2(sin((i + 0.5) * pi / 512)) * 256), i = 0..255,
//              a quarter wave in 1/256 steps of a halving;
//   exponent   round(2^((255 - i) / 256) * 1024), i = 0..255 (2042 down to
//              1024), the mantissa of 2^-x.
// From the log-sine ROM come the four waveforms as the chip reads them, one
// entry per 10-bit phase: the log level (0x1000 where the wave is silent)
// and, in bit 15, the sign.
// From the exponent ROM comes what waveOut reads: the operator's output
// magnitude at each sum of log-sine level and attenuation (at most 0x1000 +
// 0x1FF * 8, below 0x2000), the exponent's mantissa shifted by the level's
// high bits, as the chip's shifter gives it.
struct Roms {
  std::array<std::array<uint16_t, 1024>, 4> wave{};
  std::array<uint16_t, 256> exponent{};
  std::array<uint16_t, 0x2000> magnitude{};
  Roms() {
    uint16_t quarter[256];
    for (int i = 0; i < 256; ++i) {
      double s = std::sin((i + 0.5) * M_PI / 512.0);
      quarter[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
      exponent[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(std::exp2((255 - i) / 256.0) * 1024.0));
    }
    constexpr uint16_t kSilent = 0x1000, kNegative = 0x8000;
    for (int p = 0; p < 1024; ++p) {
      const uint16_t half = quarter[(p & 0x100) ? (p & 0xFF) ^ 0xFF : p & 0xFF];  // bits 8-0 of the phase
      const bool second_half = p & 0x200;
      wave[0][static_cast<size_t>(p)] = second_half ? half | kNegative : half;       // sine
      wave[1][static_cast<size_t>(p)] = second_half ? kSilent : half;                // half sine
      wave[2][static_cast<size_t>(p)] = half;                                        // absolute sine
      wave[3][static_cast<size_t>(p)] = (p & 0x100) ? kSilent : quarter[p & 0xFF];  // quarter-sine pulses
    }
    for (unsigned level = 0; level < magnitude.size(); ++level)
      magnitude[level] = static_cast<uint16_t>((exponent[level & 0xFF] << 1) >> (level >> 8));
  }
};
const Roms kRoms;

// Frequency multiple, doubled (the register's 0 means one half).
constexpr uint8_t kMultiple2x[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Key-scale level by F-number bits 9-6, in 3/4 dB steps at block 8.
constexpr uint8_t kKslRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// Register 0x40 bits 7-6: 0, 3, 1.5 and 6 dB per octave, as a right shift.
constexpr uint8_t kKslShift[4] = {8, 1, 2, 0};

// Operator register offset -> operator number (-1: no operator there).
constexpr int8_t kOperatorAt[32] = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,  9,  10, 11, -1, -1,
                                    12, 13, 14, 15, 16, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The envelope's step per sample. A rate r = 4 * high + low (0-60) moves
// on samples where the low (12 - high) bits of the sample counter are zero,
// by the step at counter bits (12 - high + 2)..(12 - high) in its row; from
// high 13 on it moves every sample by the row's step doubled (high - 13)
// times. Tables as the chip's pattern logic gives them.
constexpr uint8_t kStepSlow[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
constexpr uint8_t kStepFast[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 2, 2, 1, 1}, {2, 2, 2, 2, 2, 2, 1, 1}};

inline uint8_t envelopeStep(uint8_t rate, uint16_t timer) {
  const unsigned high = rate >> 2, low = rate & 3;
  if (high == 0) return 0;
  if (high <= 12) {
    const unsigned shift = 12 - high;
    if (timer & ((1u << shift) - 1)) return 0;
    return kStepSlow[low][(timer >> shift) & 7];
  }
  return static_cast<uint8_t>(kStepFast[low][timer & 7] << (high - 13));
}

// One operator's output for a 10-bit phase and a 9-bit envelope level:
// log-sine plus attenuation, through the exponent table. Quirk: the negative
// half is the ones' complement of the positive one, so a silent operator
// reads -1 there, not 0.
inline int16_t waveOut(const uint16_t* wave, uint32_t phase, unsigned env) {
  const unsigned entry = wave[phase & 0x3FF];
  const unsigned level = (entry & 0x1FFF) + (env << 3);  // at most 0x1FF8: no need to clip at 0x1FFF
  const int v = kRoms.magnitude[level];
  return static_cast<int16_t>(v ^ (entry & 0x8000 ? 0xFFFF : 0));
}

// The noise register's eight steps at once. One step is
// x -> (x ^ (x & 1 ? 0x800302 : 0)) >> 1, linear over the bits (exclusive
// or), and its feedback reads bit 0 only: over eight steps only the low
// eight bits are ever read, and the rest is shifted down eight places. So
// eight steps of x are (x >> 8) ^ of[x & 0xFF], where of[b] is eight steps
// of b alone.
struct NoiseEightSteps {
  std::array<uint32_t, 256> of{};
  NoiseEightSteps() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t x = b;
      for (int i = 0; i < 8; ++i) {
        if (x & 1) x ^= 0x800302;
        x >>= 1;
      }
      of[b] = x;
    }
  }
};
const NoiseEightSteps kNoiseEightSteps;

inline int16_t clip16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

void Ym3812::reset() {
  for (Operator& op : ops_) {
    op = Operator{};
    op.wave = kRoms.wave[0].data();
  }
  for (int c = 0; c < 9; ++c) {
    Channel& ch = channels_[c];
    ch = Channel{};
    ch.mod = &ops_[(c / 3) * 6 + c % 3];
    ch.car = ch.mod + 3;
    ch.mod->channel = &ch;
    ch.car->channel = &ch;
  }
  timer_ = 0;
  nts_ = false;
  rhythm_ = 0;
  vib_pos_ = 0;
  vib_shift_ = 1;
  trem_pos_ = 0;
  trem_shift_ = 4;
  trem_ = 0;
  noise_ = 0x306600;
  still_ = 0;
}

void Ym3812::updateRate(Operator& op) {
  uint8_t reg;
  switch (op.stage) {
    case Stage::kOff:
    case Stage::kAttack:
      reg = op.ar;
      break;
    case Stage::kDecay:
      reg = op.dr;
      break;
    default:
      reg = op.rr;
      break;
  }
  if (reg == 0) {
    op.rate = 0;
  } else {
    const uint8_t ksv = op.channel->ksv;
    unsigned rate = (reg << 2) + (op.ksr ? ksv : ksv >> 2);
    op.rate = static_cast<uint8_t>(std::min(rate, 0x3Cu));
  }
  settle(op);
}

void Ym3812::settle(Operator& op) {
  switch (op.stage) {
    case Stage::kOff: op.settled = true; break;
    case Stage::kAttack: op.settled = op.env != 0; break;
    case Stage::kDecay: op.settled = op.env < (op.sl << 4); break;
    case Stage::kSustain: op.settled = op.sustaining || op.env < 0x1FF; break;
    case Stage::kRelease: op.settled = op.env < 0x1FF; break;
  }
  // Where envelopeStep gives 0 whatever the sample (rate 0), on samples
  // with these bits of the count set (the slow rates), or never (the fast).
  const unsigned high = op.rate >> 2;
  op.step_mask = static_cast<uint16_t>(high == 0 ? 0xFFFF : high <= 12 ? (1u << (12 - high)) - 1 : 0);
}

void Ym3812::updateKsl(Operator& op) {
  const Channel& ch = *op.channel;
  int ksl = (kKslRom[ch.fnum >> 6] << 2) - ((8 - ch.block) << 5);
  if (ksl < 0) ksl = 0;
  op.atten = static_cast<uint16_t>((op.tl << 2) + (ksl >> kKslShift[op.ksl]));
}

void Ym3812::keyOn(Operator& op, uint8_t type) {
  if (!op.key) {
    op.stage = Stage::kAttack;
    updateRate(op);
    if ((op.rate >> 2) == 0x0F) {  // the top attack rate is no ramp: full level at once
      op.stage = Stage::kDecay;
      updateRate(op);
      op.env = 0;
      settle(op);
    }
    op.phase = 0;
  }
  op.key |= type;
}

void Ym3812::keyOff(Operator& op, uint8_t type) {
  if (!op.key) return;
  op.key &= static_cast<uint8_t>(~type);
  if (!op.key) {
    op.stage = Stage::kRelease;
    updateRate(op);
  }
}

void Ym3812::writeOperator(Operator& op, uint8_t group, uint8_t value) {
  switch (group) {
    case 0x20:
      op.am = value & 0x80;
      op.vib = value & 0x40;
      op.sustaining = value & 0x20;
      op.ksr = value & 0x10;
      op.mult = value & 0x0F;
      updateRate(op);
      updateStep(op);
      break;
    case 0x40:
      op.ksl = value >> 6;
      op.tl = value & 0x3F;
      updateKsl(op);
      break;
    case 0x60:
      op.ar = value >> 4;
      op.dr = value & 0x0F;
      updateRate(op);
      break;
    case 0x80:
      op.sl = value >> 4;
      if (op.sl == 0x0F) op.sl = 0x1F;  // the bottom step is the envelope's floor
      op.rr = value & 0x0F;
      updateRate(op);
      break;
    default:  // 0xE0
      op.wave = kRoms.wave[value & 0x03].data();
      break;
  }
}

void Ym3812::writePitch(Channel& ch) {
  ch.ksv = static_cast<uint8_t>((ch.block << 1) | ((ch.fnum >> (9 - (nts_ ? 1 : 0))) & 1));
  updateKsl(*ch.mod);
  updateKsl(*ch.car);
  updateRate(*ch.mod);
  updateRate(*ch.car);
  updateStep(*ch.mod);
  updateStep(*ch.car);
}

// The phase advance a sample for an F-number, block and multiple.
inline uint32_t phaseAdvance(uint16_t fnum, uint8_t block, uint8_t mult) {
  return (((static_cast<uint32_t>(fnum) << block) >> 1) * kMultiple2x[mult]) >> 1;
}

void Ym3812::updateStep(Operator& op) {
  op.step = phaseAdvance(op.channel->fnum, op.channel->block, op.mult);
  op.step_now = phaseStep(op);
}

uint32_t Ym3812::phaseStep(const Operator& op) const {
  if (!op.vib) return op.step;
  const Channel& ch = *op.channel;
  uint16_t fnum = ch.fnum;
  {
    int range = (fnum >> 7) & 7;
    if (!(vib_pos_ & 3)) range = 0;
    else if (vib_pos_ & 1) range >>= 1;
    range >>= vib_shift_;
    if (vib_pos_ & 4) range = -range;
    fnum = static_cast<uint16_t>(fnum + range);
  }
  return phaseAdvance(fnum, ch.block, op.mult);
}

void Ym3812::updateVibrato() {
  for (Operator& op : ops_) op.step_now = phaseStep(op);
  still_ = 0;  // a phase that stood still may move now
}

void Ym3812::writeRhythm(uint8_t value) {
  trem_shift_ = (value & 0x80) ? 2 : 4;  // 4.8 dB or 1 dB deep
  vib_shift_ = (value & 0x40) ? 0 : 1;   // 14 or 7 cents
  updateVibrato();
  rhythm_ = value & 0x3F;
  Channel& bd = channels_[6];
  Channel& hh_sd = channels_[7];
  Channel& tt_tc = channels_[8];
  if (rhythm_ & 0x20) {
    auto drum = [this](Operator& op, bool on) { on ? keyOn(op, kKeyDrum) : keyOff(op, kKeyDrum); };
    drum(*hh_sd.mod, rhythm_ & 0x01);  // hi-hat
    drum(*tt_tc.car, rhythm_ & 0x02);  // top cymbal
    drum(*tt_tc.mod, rhythm_ & 0x04);  // tom
    drum(*hh_sd.car, rhythm_ & 0x08);  // snare
    drum(*bd.mod, rhythm_ & 0x10);     // bass drum, both operators
    drum(*bd.car, rhythm_ & 0x10);
  } else {
    for (Channel* ch : {&bd, &hh_sd, &tt_tc}) {
      keyOff(*ch->mod, kKeyDrum);
      keyOff(*ch->car, kKeyDrum);
    }
  }
}

void Ym3812::write(uint8_t reg, uint8_t value) {
  still_ = 0;  // whatever it changes, every channel is looked at again
  const uint8_t group = reg & 0xE0;
  if (group == 0x00) {
    if (reg == 0x08) nts_ = value & 0x40;
    return;
  }
  if (group != 0xA0 && group != 0xC0) {  // 0x20, 0x40, 0x60, 0x80, 0xE0
    const int n = kOperatorAt[reg & 0x1F];
    if (n >= 0) writeOperator(ops_[n], group, value);
    return;
  }
  if (reg == 0xBD) {
    writeRhythm(value);
    return;
  }
  const unsigned c = reg & 0x0F;
  if (c >= 9) return;
  Channel& ch = channels_[c];
  switch (reg & 0xF0) {
    case 0xA0:
      ch.fnum = static_cast<uint16_t>((ch.fnum & 0x300) | value);
      writePitch(ch);
      break;
    case 0xB0:
      ch.fnum = static_cast<uint16_t>((ch.fnum & 0xFF) | ((value & 0x03) << 8));
      ch.block = (value >> 2) & 0x07;
      writePitch(ch);
      if (value & 0x20) {
        keyOn(*ch.mod, kKeyNormal);
        keyOn(*ch.car, kKeyNormal);
      } else {
        keyOff(*ch.mod, kKeyNormal);
        keyOff(*ch.car, kKeyNormal);
      }
      break;
    case 0xC0:
      ch.fb = (value >> 1) & 0x07;
      ch.additive = value & 0x01;
      break;
    default:  // 0xD0-0xDF: nothing there
      break;
  }
}

inline void Ym3812::stepEnvelope(Operator& op) {
  if (op.stage == Stage::kOff) {  // the floor, whatever the attenuation
    op.env_out = 0x1FF;
    return;
  }
  // The level heard this sample is the one before this sample's step.
  unsigned level = static_cast<unsigned>(op.env) + op.atten + (op.am ? trem_ : 0);
  op.env_out = static_cast<uint16_t>(std::min(level, 0x1FFu));
  // Nothing moves on a sample whose step is 0 while the stage's way out is
  // not open: the level and stage stay as they are.
  if (op.settled && (timer_ & op.step_mask)) return;
  moveEnvelope(op);
}

void Ym3812::moveEnvelope(Operator& op) {
  // The step is worked out only where the stage moves by it (it depends on
  // the rate and the sample count alone).
  auto step = [&] { return envelopeStep(op.rate, timer_); };
  switch (op.stage) {
    case Stage::kOff:  // handled above
      break;
    case Stage::kAttack:
      if (op.env == 0) {
        op.stage = Stage::kDecay;
        updateRate(op);
      } else {
        op.env = static_cast<int16_t>(op.env + ((~op.env * step()) >> 3));
        if (op.env < 0) op.env = 0;
      }
      break;
    case Stage::kDecay:
      if (op.env >= (op.sl << 4)) {
        op.stage = Stage::kSustain;
        updateRate(op);
      } else {
        op.env = static_cast<int16_t>(op.env + step());
      }
      break;
    case Stage::kSustain:
      if (op.sustaining) break;
      [[fallthrough]];  // a non-sustaining sound goes on falling at the release rate
    case Stage::kRelease:
      if (op.env >= 0x1FF) {
        op.stage = Stage::kOff;
        op.env = 0x1FF;
        updateRate(op);
      } else {
        op.env = static_cast<int16_t>(op.env + step());
      }
      break;
  }
  settle(op);
}

int16_t Ym3812::sample() {
  // An operator's output at a phase (its own, or the rhythm sound's), at
  // its present envelope level.
  // An operator at the floor (off) is silent: its output is the sign of
  // its wave at the phase alone (-1 on the negative half, see waveOut).
  auto sound = [](Operator& op, uint32_t phase) {
    op.out = op.stage == Stage::kOff ? static_cast<int16_t>(op.wave[phase & 0x3FF] & 0x8000 ? -1 : 0)
                                     : waveOut(op.wave, phase, op.env_out);
  };
  // A modulator's feedback: the sum of its last two outputs, scaled down
  // by the channel's feedback level (0 = none).
  auto feedback = [](Operator& op) {
    const uint8_t fb = op.channel->fb;
    op.fb_mod = fb ? static_cast<int16_t>((op.prev_out + op.out) >> (9 - fb)) : 0;
    op.prev_out = op.out;
  };
  // A channel's two operators: the modulator's phase moved by its own
  // feedback, the carrier's by the modulator's output unless both are heard.
  auto runModulator = [&](Channel& ch) {
    Operator& op = *ch.mod;
    feedback(op);
    op.phase += op.step_now;
    stepEnvelope(op);
    sound(op, (op.phase >> 9) + op.fb_mod);
  };
  auto runCarrier = [&](Channel& ch) {
    Operator& op = *ch.car;
    op.phase += op.step_now;
    stepEnvelope(op);
    sound(op, (op.phase >> 9) + (ch.additive ? 0 : ch.mod->out));
  };

  // Channels 0-5 (in rhythm mode too): each channel's two operators, and
  // its share of the sum.
  int32_t mix = 0;
  for (int c = 0; c < 6; ++c) {
    Channel& ch = channels_[c];
    Operator& m = *ch.mod;
    Operator& k = *ch.car;
    m.fb_mod = ch.fb ? static_cast<int16_t>((m.prev_out + m.out) >> (9 - ch.fb)) : 0;
    m.prev_out = m.out;
    m.phase += m.step_now;
    k.phase += k.step_now;
    if (m.stage == Stage::kOff && k.stage == Stage::kOff) {
      // A channel at the floor: both operators silent (see sound).
      m.env_out = k.env_out = 0x1FF;
      m.out = static_cast<int16_t>(m.wave[((m.phase >> 9) + m.fb_mod) & 0x3FF] & 0x8000 ? -1 : 0);
      k.out = static_cast<int16_t>(k.wave[((k.phase >> 9) + (ch.additive ? 0 : m.out)) & 0x3FF] & 0x8000 ? -1 : 0);
    } else {
      stepEnvelope(m);
      sound(m, (m.phase >> 9) + m.fb_mod);
      stepEnvelope(k);
      sound(k, (k.phase >> 9) + (ch.additive ? 0 : m.out));
    }
    mix += static_cast<int16_t>(ch.additive ? m.out + k.out : k.out);
  }

  const bool rhythm = rhythm_ & 0x20;
  Channel& bd = channels_[6];
  Channel& hh_sd = channels_[7];
  Channel& tt_tc = channels_[8];
  Operator& hh = *hh_sd.mod;
  Operator& tt = *tt_tc.mod;
  Operator& sd = *hh_sd.car;
  Operator& tc = *tt_tc.car;
  // The cymbal and hi-hat share one square-ish phase bit made from bits of
  // the hi-hat's and the cymbal's phases.
  auto metalBit = [&] {
    const unsigned p_hh = (hh.phase >> 9) & 0x3FF, p_tc = (tc.phase >> 9) & 0x3FF;
    return ((p_hh & 0x08) | (((p_hh >> 5) ^ p_hh) & 0x04) | (((p_tc >> 2) ^ p_tc) & 0x08)) ? 1u : 0u;
  };

  // The modulators of channels 6-8; in rhythm mode the bass drum's first
  // operator, the hi-hat and the tom, whose phases the drums replace.
  if (!rhythm) {
    for (Channel* ch : {&bd, &hh_sd, &tt_tc}) runModulator(*ch);
  } else {
    runModulator(bd);
    for (Operator* op : {&hh, &tt}) {
      feedback(*op);
      op->phase += op->step_now;
      stepEnvelope(*op);
    }
    // Quirk: the hi-hat reads the cymbal's phase of the sample before.
    const unsigned bit = metalBit();
    sound(hh, (bit << 9) | (0x34u << ((bit ^ (noise_ & 1)) << 1)));
    sound(tt, tt.phase >> 9);
  }

  // Quirk: the sum is taken before the carriers of channels 6-8 have their
  // turn, so those three (and the bass drum, snare and cymbal) are heard
  // one sample late.
  for (int c = 6; c < 9; ++c) {
    const Channel& ch = channels_[c];
    int16_t acc;
    if (rhythm && c >= 6) {
      acc = static_cast<int16_t>(c == 6 ? 2 * ch.car->out : 2 * ch.mod->out + 2 * ch.car->out);
    } else {
      acc = static_cast<int16_t>(ch.additive ? ch.mod->out + ch.car->out : ch.car->out);
    }
    mix += acc;
  }

  if (!rhythm) {
    for (Channel* ch : {&bd, &hh_sd, &tt_tc}) runCarrier(*ch);
  } else {
    runCarrier(bd);
    for (Operator* op : {&sd, &tc}) {
      op->phase += op->step_now;
      stepEnvelope(*op);
    }
    const unsigned p_hh = (hh.phase >> 9) & 0x3FF;
    sound(sd, (0x100u << ((p_hh >> 8) & 1)) ^ ((noise_ & 1) << 8));
    sound(tc, 0x100u | (metalBit() << 9));
  }

  // The noise register (23 bits) steps once a sample.
  stepNoise(1);
  endSample();
  return clip16(mix);
}

bool Ym3812::endSample() {
  // Tremolo: a triangle of 210 steps, one step per 64 samples; vibrato:
  // eight steps, one per 1024 samples.
  if ((timer_ & 0x3F) == 0x3F) trem_pos_ = static_cast<uint8_t>((trem_pos_ + 1) % 210);
  trem_ = tremoloLevel();
  const bool vibrato_steps = (timer_ & 0x3FF) == 0x3FF;
  if (vibrato_steps) {
    vib_pos_ = (vib_pos_ + 1) & 7;
    updateVibrato();
  }
  ++timer_;
  return vibrato_steps;
}

bool Ym3812::stationary(const Channel& ch) const {
  const Operator& m = *ch.mod;
  const Operator& k = *ch.car;
  // At the floor with no phase advance, a channel's next sample depends on
  // its last outputs alone: if it gives them again, so will every one after.
  if (m.stage != Stage::kOff || k.stage != Stage::kOff || m.step_now || k.step_now || m.prev_out != m.out) return false;
  const int fb_mod = ch.fb ? (m.out + m.out) >> (9 - ch.fb) : 0;
  const int16_t m_next = waveOut(m.wave, (m.phase >> 9) + static_cast<uint32_t>(fb_mod), 0x1FF);
  const int16_t k_next = waveOut(k.wave, (k.phase >> 9) + static_cast<uint32_t>(ch.additive ? 0 : m_next), 0x1FF);
  return m_next == m.out && k_next == k.out;
}

size_t Ym3812::generateRun(int16_t* out, size_t count) {
  // The channels to work, and the stationary channels' share of the sum.
  // Nothing but the envelopes changes them until the next register write
  // or vibrato step: the run goes on through blocks until then.
  struct Osc {
    Channel* ch;
    uint32_t m_phase, m_step, k_phase, k_step;
    const uint16_t *m_wave, *k_wave;
    unsigned m_env, k_env;  // the levels heard, for the block at hand
    int32_t m_out, m_prev, k_out;
    int fb_shift;
    int32_t fb_mask, mod_mask, add_mask;  // all ones where feedback, modulation, the modulator heard
    bool late;                            // channels 6-8: the carrier of the sample before is heard
  };
  Osc osc[9];
  int active = 0;
  int32_t still_mix = 0;
  for (int c = 0; c < 9; ++c) {
    Channel& ch = channels_[c];
    Operator& m = *ch.mod;
    Operator& k = *ch.car;
    if (!(still_ & (1u << c)) && stationary(ch)) {
      still_ = static_cast<uint16_t>(still_ | (1u << c));
      m.env_out = k.env_out = 0x1FF;
    }
    if (still_ & (1u << c)) {
      still_mix += static_cast<int16_t>(ch.additive ? m.out + k.out : k.out);
      continue;
    }
    const int32_t all = -1;
    osc[active++] = Osc{&ch, m.phase, m.step_now, k.phase, k.step_now, m.wave, k.wave, 0, 0, m.out, m.prev_out,
                        k.out, ch.fb ? 9 - ch.fb : 0, ch.fb ? all : 0, ch.additive ? 0 : all,
                        ch.additive ? all : 0, c >= 6};
  }

  size_t done = 0;
  bool vibrato_stepped = false;
  while (done < count && !vibrato_stepped) {
    const uint16_t t0 = timer_;
    // The block ends at the latest on the sample after which the tremolo
    // steps (the vibrato steps on a multiple of those), so that both stay
    // as they are through it.
    size_t n = std::min<size_t>(count - done, 64 - (t0 & 0x3F));
    // Quirk: a sample hears the tremolo level taken after the one before;
    // after a write of register 0xBD's depth the next sample takes another,
    // so that first sample is a block of its own.
    if (trem_ != tremoloLevel()) n = 1;
    // Each operator's level heard for the whole block: its envelope stands
    // still until its next step.
    auto level = [&](Operator& op) -> unsigned {
      if (op.stage == Stage::kOff) return op.env_out = 0x1FF;  // the floor, whatever the attenuation
      const unsigned heard = static_cast<unsigned>(op.env) + op.atten + (op.am ? trem_ : 0);
      op.env_out = static_cast<uint16_t>(std::min(heard, 0x1FFu));
      // The envelope moves after the first sample on which its step may be
      // other than 0 or its stage may end (see stepEnvelope): the block
      // ends there. The next sample whose count has none of step_mask's
      // bits set is t0 | step_mask, plus one.
      if (!op.settled || (t0 & op.step_mask) == 0) {
        n = 1;
      } else {
        n = std::min<size_t>(n, ((static_cast<unsigned>(t0) | op.step_mask) + 1u) - t0 + 1u);
      }
      return op.env_out;
    };
    for (int a = 0; a < active; ++a) {
      osc[a].m_env = level(*osc[a].ch->mod);
      osc[a].k_env = level(*osc[a].ch->car);
    }

    // The samples: each channel's two operators as sample() works them,
    // without the branches that the block has settled (the floor's output
    // is waveOut's at level 0x1FF: its magnitude is 0, its sign the
    // wave's). Only the modulators' outputs depend on their own last ones
    // (the feedback), so they go first, sample by sample, every channel's
    // chain beside the others'; then each carrier runs through the whole
    // block on its modulator's outputs, no sample waiting for the one
    // before, and adds its channel's share of each sample. Integer sums:
    // the order of the shares does not matter.
    int16_t* block = out + done;
    int32_t mods[9][64];  // n <= 64 (see above)
    for (size_t s = 0; s < n; ++s) {
      for (int a = 0; a < active; ++a) {
        Osc& o = osc[a];
        const int32_t fb_mod = ((o.m_prev + o.m_out) >> o.fb_shift) & o.fb_mask;
        o.m_prev = o.m_out;
        o.m_phase += o.m_step;
        o.m_out = waveOut(o.m_wave, (o.m_phase >> 9) + static_cast<uint32_t>(fb_mod), o.m_env);
        mods[a][s] = o.m_out;
      }
    }
    int32_t mix[64];
    std::fill(mix, mix + n, still_mix);
    for (int a = 0; a < active; ++a) {
      Osc& o = osc[a];
      const int32_t* mod = mods[a];
      uint32_t phase = o.k_phase;
      int32_t before = o.k_out;
      for (size_t s = 0; s < n; ++s) {
        phase += o.k_step;
        const int32_t k_out = waveOut(o.k_wave, (phase >> 9) + static_cast<uint32_t>(mod[s] & o.mod_mask), o.k_env);
        // Quirk: channels 6-8 are summed before their carriers' turn (see sample()).
        mix[s] += (o.late ? before : k_out) + (mod[s] & o.add_mask);
        before = k_out;
      }
      o.k_phase = phase;
      o.k_out = before;
    }
    for (size_t s = 0; s < n; ++s) block[s] = clip16(mix[s]);

    const uint16_t last = static_cast<uint16_t>(t0 + n - 1);
    timer_ = last;  // the envelopes step as of the block's last sample
    for (int a = 0; a < active; ++a) {
      for (Operator* op : {osc[a].ch->mod, osc[a].ch->car})
        if (op->stage != Stage::kOff && (!op->settled || (last & op->step_mask) == 0)) moveEnvelope(*op);
    }
    stepNoise(n);
    vibrato_stepped = endSample();  // the phases' steps change with it: the run ends there
    done += n;
  }

  // The running values back where sample() and the next run find them.
  // (fb_mod is sample()'s own, worked out afresh each sample.)
  for (int a = 0; a < active; ++a) {
    const Osc& o = osc[a];
    Operator& m = *o.ch->mod;
    Operator& k = *o.ch->car;
    m.phase = o.m_phase;
    m.out = static_cast<int16_t>(o.m_out);
    m.prev_out = static_cast<int16_t>(o.m_prev);
    k.phase = o.k_phase;
    k.out = static_cast<int16_t>(o.k_out);
  }
  return done;
}

void Ym3812::stepNoise(size_t samples) {
  for (; samples >= 8; samples -= 8) noise_ = (noise_ >> 8) ^ kNoiseEightSteps.of[noise_ & 0xFF];
  for (; samples > 0; --samples) {
    if (noise_ & 1) noise_ ^= 0x800302;
    noise_ >>= 1;
  }
}

void Ym3812::generate(int16_t* out, size_t count) {
  for (size_t i = 0; i < count;) {
    if (rhythm_ & 0x20) {
      out[i++] = sample();
    } else {
      i += generateRun(out + i, count - i);
    }
  }
}

}  // namespace machine
