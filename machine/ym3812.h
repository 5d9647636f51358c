// The YM3812's tone generator: nine two-operator channels (or six and the
// five rhythm sounds) computed one chip sample at a time, at 49716 Hz.
//
// Register map (the chip's data registers; the timers and the status port
// are the machine's side, in opl2.h):
//   0x08          bit 6 note select (which F-number bit adds to the key scale)
//   0x20+op       bit 7 tremolo, 6 vibrato, 5 sustaining envelope, 4 KSR,
//                 bits 3-0 frequency multiple
//   0x40+op       bits 7-6 key-scale level, 5-0 attenuation (0.75 dB steps)
//   0x60+op       attack rate, decay rate
//   0x80+op       sustain level (15 = the floor), release rate
//   0xA0+ch       F-number bits 7-0
//   0xB0+ch       bit 5 key on, bits 4-2 block, 1-0 F-number bits 9-8
//   0xBD          bit 7 tremolo depth, 6 vibrato depth, 5 rhythm mode,
//                 bits 4-0 keys of bass drum, snare, tom, cymbal, hi-hat
//   0xC0+ch       bits 3-1 feedback, bit 0 connection (1 = both operators heard)
//   0xE0+op       waveform 0-3 (the caller applies register 0x01's enable bit)
// op is an operator offset 0x00-0x15 without 0x06, 0x07, 0x0E, 0x0F; the
// channel c's modulator sits at (c / 3) * 8 + c % 3 and its carrier 3 above.
//
// The arithmetic is the chip's, sample for sample as the Nuked OPL3
// emulator's OPL2 mode computes it: log-sine and exponent tables, a 9-bit
// envelope in 3/32 dB steps paced by a global sample counter, a 19-bit phase
// accumulator per operator, tremolo and vibrato from counters of that same
// sample count, a 23-bit noise register for the rhythm sounds, and one 16-bit
// saturating sum of all channels. Quirks that this pipeline has are kept and
// marked where they happen. Not modelled: the composite-sine (CSM) mode of
// register 0x08 bit 7, which the reference emulator does not play either.
//
// The reference it matches: Nuked OPL3 version 1.7.4, the OPL emulator of
// AdPlug 2.3.3 as Debian 12 ships it (libadplug-dev 2.3.3+dfsg-2), driven as
// tests/machine/ym3812_test.cpp drives it (OPL3_Reset at 49716 Hz, register
// writes as the OPL2 sends them, the left sample of OPL3_Generate). Where that
// library is installed the tests run both side by side; everywhere they hold
// the samples to golden hashes taken from runs that matched it.
//
// Credit and licence. The arithmetic that this header and ym3812.cpp follow
// is that of the Nuked OPL3 emulator, Copyright (C) 2013-2016 Alexey
// Khokholov (Nuke.YKT), which is free software under the GNU Lesser General
// Public License, version 2.1 or (at your option) any later version. As a
// work based on it, these two files are offered under that same licence, not
// under the project's MIT licence (LICENSE); LICENSE.LGPL-2.1 holds its text.
// They are a changed work: the OPL2 part alone, written anew in C++ for this
// machine (its own data layout and tables built from formulas), first written
// 2026-12-22 (later changes: git log -- machine/ym3812.*). They come WITHOUT
// ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or
// FITNESS FOR A PARTICULAR PURPOSE (see the licence). A program built with
// them (intro, bbsad) is passed on with this source, so that whoever receives
// it can change these files and build it again.
#pragma once
#include <cstddef>
#include <cstdint>

namespace machine {

class Ym3812 {
 public:
  static constexpr uint32_t kRateHz = 49716;

  Ym3812() { reset(); }
  Ym3812(const Ym3812&) = delete;  // its operators point at its channels
  Ym3812& operator=(const Ym3812&) = delete;

  // Power-on state: every register 0, every envelope at the floor. Called
  // by the OPL2 at reset.
  void reset();

  // One register write, in force from the next generated sample. Called by
  // the OPL2 for every data write that reaches the chip.
  void write(uint8_t reg, uint8_t value);

  // The next `count` chip samples of the chip's sum (mono). Called by the
  // OPL2 as its stream is read. Outside rhythm mode the samples are worked
  // in blocks between envelope steps (generateRun), the same to the bit as
  // one at a time, whatever `count` is.
  void generate(int16_t* out, size_t count);

 private:
  enum class Stage : uint8_t { kOff, kAttack, kDecay, kSustain, kRelease };
  struct Channel;
  struct Operator {
    // Registers.
    bool am = false, vib = false, sustaining = false, ksr = false;
    uint8_t mult = 0, ksl = 0, tl = 0, ar = 0, dr = 0, sl = 0, rr = 0;
    const uint16_t* wave = nullptr;  // the waveform's table
    // Derived from the registers and the channel's pitch.
    uint16_t atten = 0;     // tl * 4 + the key-scale level, in envelope steps
    uint8_t rate = 0;       // the envelope's rate for the present stage
    uint32_t step = 0;      // phase advance per sample without vibrato
    uint32_t step_now = 0;  // the same with vibrato at its present position
    uint8_t key = 0;        // kKeyNormal | kKeyDrum
    bool settled = false;   // the stage's way out is closed (see settle)
    uint16_t step_mask = 0;  // samples whose count has these bits set step by 0
    // Running state.
    Stage stage = Stage::kOff;
    int16_t env = 0x1FF;    // envelope level, 0 = loudest
    uint16_t env_out = 0x1FF;
    uint32_t phase = 0;
    int16_t out = 0, prev_out = 0, fb_mod = 0;
    Channel* channel = nullptr;
  };
  struct Channel {
    uint16_t fnum = 0;
    uint8_t block = 0;
    uint8_t fb = 0;
    bool additive = false;
    uint8_t ksv = 0;  // the key-scale rate value
    Operator* mod = nullptr;
    Operator* car = nullptr;
  };
  static constexpr uint8_t kKeyNormal = 1, kKeyDrum = 2;

  void writeOperator(Operator& op, uint8_t group, uint8_t value);
  void writePitch(Channel& ch);
  void writeRhythm(uint8_t value);
  void keyOn(Operator& op, uint8_t type);
  void keyOff(Operator& op, uint8_t type);
  void updateRate(Operator& op);
  void updateKsl(Operator& op);
  void updateStep(Operator& op);
  // The envelope of a sample: the level heard, then the stage's move, which
  // moveEnvelope makes where it may change anything. settle() notes, after
  // every change of stage, rate or level, whether the stage's way out (its
  // end level) is open and on which samples the step is surely 0.
  void stepEnvelope(Operator& op);
  void moveEnvelope(Operator& op);
  void settle(Operator& op);
  // The phase advance of an operator at the present vibrato position;
  // updateVibrato() takes it anew for every operator when that moves.
  uint32_t phaseStep(const Operator& op) const;
  void updateVibrato();
  // The tremolo's attenuation at its present position and depth.
  uint8_t tremoloLevel() const {
    return static_cast<uint8_t>((trem_pos_ < 105 ? trem_pos_ : 210 - trem_pos_) >> trem_shift_);
  }
  // One sample of every channel, rhythm mode included.
  int16_t sample();
  // After sample timer_ (the last of a block): the tremolo and vibrato step
  // where they are due and the count moves on. Returns whether the vibrato
  // stepped.
  bool endSample();
  // Outside rhythm mode: the next samples up to `count` or the vibrato's
  // next step (at least one), as sample() would make them one by one, in
  // blocks that end where an envelope moves or the tremolo steps. Returns
  // how many it made.
  size_t generateRun(int16_t* out, size_t count);
  // The noise register's steps over that many samples.
  void stepNoise(size_t samples);
  // Whether a channel's next sample leaves it as it is (both operators at
  // the floor, their phases standing still, their outputs repeating).
  bool stationary(const Channel& ch) const;

  Operator ops_[18];  // in register-offset order without the gaps
  Channel channels_[9];
  uint16_t timer_ = 0;  // samples since reset, modulo 2^16
  bool nts_ = false;
  uint8_t rhythm_ = 0;  // register 0xBD bits 5-0
  uint8_t vib_pos_ = 0, vib_shift_ = 1;
  uint8_t trem_pos_ = 0, trem_shift_ = 4, trem_ = 0;
  uint32_t noise_ = 0;
  // Channels (bit c) found stationary since the last register write or
  // vibrato step: generateRun adds their share without working them.
  uint16_t still_ = 0;
};

}  // namespace machine
