// Instrument synthesis: turns an instrument's parameters into the sample the module stores.
//
// An instrument is the sum of its layers, then an optional filter, envelope and drive, then
// normalised to its peak and rendered to 8- or 16-bit mono.
//
// Instrument parameters (defaults in brackets):
//   rate_hz [22050]      the rate the sample is rendered at
//   bits [8]             8 or 16
//   volume [64]          the sample's default volume, 0-64
//   length_ms            the sample's length (required)
//   root [C-5]           the note whose pitch the layers sound at; the sample's C-5 rate is set so
//                        that a written note sounds at its true pitch (C-5 = middle C, 261.63 Hz)
//   loop_ms              loop the last loop_ms of the sample (about: the loop is made up to a
//                        quarter shorter or longer where every voice of every layer fits whole
//                        cycles of it best); the layers' pitches are then tuned to whole cycles of
//                        the loop, and every envelope, sweep and filter sweep must have settled
//                        before the loop begins
//   peak [0.97]          the peak level after normalising, 0-1
//   drive [0]            tanh saturation amount after the filter
//   fade_ms [4]          a fade at the end of an unlooped sample, so that it ends in silence
//   and the envelope and filter keys below, applied to the sum of the layers
//
// Layer parameters (a layer line: "layer WAVE key value ..."; WAVE is sine, triangle, saw,
// square, pulse or noise):
//   level [1]            its share of the mix
//   hz                   a fixed pitch (drums); otherwise the pitch is the root note ...
//   semitones [0], cents [0]   ... moved by this much
//   end_hz / end_semitones, sweep_ms   an exponential pitch sweep to that pitch in sweep_ms
//   voices [1], spread_cents [0]       a chorus of detuned copies spread over spread_cents
//   width [0.5]          the pulse wave's duty cycle
//   seed [1]             the noise generator's seed
//   delay_ms [0]         the layer starts this late
// Envelope keys (layer or instrument): attack_ms [0], decay_ms [0: none], sustain [1 when
// there is no decay, 0 otherwise], curve [3] (the decay's power-curve exponent).
// Filter keys (layer or instrument): lowpass_hz, lowpass_end_hz and filter_ms (a cutoff sweep),
// resonance [0, up to 0.95], highpass_hz.
//
// Oscillators are band-limited by additive synthesis (no partial above 0.45 of rate_hz); filters
// are zero-delay state-variable filters; noise is a seeded xorshift generator. Everything is
// deterministic: the same parameters give the same bytes.
//
// Called by the s3mbuild tool for each instrument before it writes the module; throws
// SongError with the instrument's place on a parameter it cannot take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song.h"

namespace s3m {

struct Sample {
  std::string name;      // stored sample name (the instrument's title)
  std::string filename;  // stored DOS file name (the instrument's name, up to 12 characters)
  uint8_t volume = 64;
  uint32_t c5_rate_hz = 8363;  // the rate a C-5 plays the sample at
  bool sixteen_bit = false;
  bool looped = false;
  uint32_t loop_start = 0;  // in sample frames
  uint32_t loop_end = 0;
  std::vector<int16_t> frames;  // signed, full scale of the sample's width
};

Sample synthesise(const Instrument& instrument);

// Middle C (written C-5) in hertz, and the pitch of a note index (stored octave * 12 + semitone).
constexpr double kMiddleC_hz = 261.6255653005986;
double noteFrequency_hz(double note_index);

}  // namespace s3m
