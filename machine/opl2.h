// The Yamaha YM3812 (OPL2) FM synthesiser of an AdLib card, behind ports
// 0x388 (index / status) and 0x389 (data).
//
//   port 0x388 write  register index (0x00-0xFF; the OPL2 has one bank)
//   port 0x388 read   status: bit 7 IRQ (a timer flag is set), bit 6 timer 1
//                     expired, bit 5 timer 2 expired; bits 4-0 read 0x06 as
//                     on an OPL2 (an OPL3 reads 0x00 there)
//   port 0x389 write  data for the register last indexed
//
//   reg 0x01          test register; bit 5 enables the waveform registers
//   reg 0x02 / 0x03   timer 1 preset (80 us steps) / timer 2 preset (320 us)
//   reg 0x04          bit 7 reset both flags (other bits ignored when set);
//                     bit 6 mask timer 1, bit 5 mask timer 2 (a masked timer
//                     never sets its flag; setting the mask clears the flag);
//                     bit 1 start timer 2, bit 0 start timer 1
//   reg 0x08          CSM mode, note select
//   reg 0x20-0x35     tremolo, vibrato, sustain, KSR, frequency multiple
//   reg 0x40-0x55     key-scale level, attenuation
//   reg 0x60-0x75     attack rate, decay rate
//   reg 0x80-0x95     sustain level, release rate
//   reg 0xA0-0xA8     F-number low byte
//   reg 0xB0-0xB8     key on, block, F-number high bits
//   reg 0xBD          tremolo/vibrato depth, rhythm mode and drum keys
//   reg 0xC0-0xC8     feedback, connection
//   reg 0xE0-0xF5     waveform (0-3)
//
// Underneath is the chip's tone generator (ym3812.h) running at its own rate
// of 49716 Hz (14.31818 MHz / 288). Every register write takes
// effect on the chip sample of the virtual time at which it is made: the chip
// first generates every sample before that moment. The mixer then reads the
// chip's stream through a band-limited (Kaiser-windowed sinc, polyphase)
// resampler at whatever rate the output runs.
//
// The ports (the machine's side: registers, timers, status) answer at once;
// what reaches the tone generator is kept as a timeline of writes, each
// stamped with its chip sample, which the generator's side works through
// when the mixer asks for a span. The mixer may ask on a thread of its own:
// the timeline is the only thing the two sides share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "machine/audio.h"
#include "machine/clock.h"
#include "machine/ym3812.h"

namespace machine {

class Opl2 : public AudioSource {
 public:
  static constexpr uint32_t kChipRateHz = 49716;
  static constexpr ns_t kTimer1StepNs = 80'000;
  static constexpr ns_t kTimer2StepNs = 320'000;
  // The resampler's half-width in chip samples; the stream the mixer reads
  // lags the chip by this much plus one sample (about 0.34 ms).
  static constexpr int kHalfTaps = 16;

  explicit Opl2(const Clock& clock);
  ~Opl2() override;

  // Power-on state: all registers 0, timers stopped, flags clear, silence.
  // Called by the constructor and by the machine at reset.
  void reset();

  void writeAddress(uint8_t index);  // port 0x388 write
  void writeData(uint8_t value);     // port 0x389 write, at clock.now_ns()
  uint8_t readStatus();              // port 0x388 read, at clock.now_ns()

  // The mixer, as virtual time passes: adds the chip's sound, mono on both
  // channels, for the span of `frames` frames that ends at end_ns.
  void mixSpan(int32_t* mix, size_t frames, uint32_t rate_hz, ns_t end_ns) override;
  // The mixer, for a span nobody hears: the writes up to end_ns reach the
  // chip, and no sample is generated.
  void skipSpan(size_t frames, uint32_t rate_hz, ns_t end_ns) override;

  // Who wants to see the register stream (tests, a capture, the event log):
  // called for every data write with its virtual time, register and value.
  using WriteObserver = std::function<void(ns_t at_ns, uint8_t reg, uint8_t value)>;
  void setWriteObserver(WriteObserver observer) { observer_ = std::move(observer); }

  // The register values as last written (waveforms as stored, not as sounding).
  uint8_t reg(uint8_t index) const { return regs_[index]; }

  // The chip sample on which a write made at at_ns takes effect.
  static uint64_t chipSampleAt(ns_t at_ns);

 private:
  struct Timer {
    bool running = false;
    bool flag = false;
    bool masked = false;
    ns_t next_overflow_ns = 0;
  };
  void generateTo(uint64_t chip_sample);
  void updateTimers(ns_t now_ns);
  ns_t timerPeriodNs(int which) const;
  void writeReg01(uint8_t value);
  void writeReg04(uint8_t value);
  void writeWaveform(uint8_t index, uint8_t value);
  // A write for the tone generator, on the timeline at the present chip sample.
  void chipWrite(uint8_t index, uint8_t value);
  // Puts an event on the timeline (the machine's side).
  struct ChipEvent {
    enum Kind : uint8_t { kReset, kTouch, kWrite };
    uint64_t chip_sample;
    Kind kind;
    uint8_t index, value;
  };
  void post(const ChipEvent& event);
  // The generator's side: works through the timeline's events before
  // chip_sample, generating the samples before each when `generate` holds.
  void runTimelineTo(uint64_t chip_sample, bool generate);
  struct Window;
  // Output frame k's window, from the quotient and remainder of k * 49716
  // by the rate (see opl2.cpp).
  Window windowAt(uint64_t whole, uint64_t rem, uint32_t rate_hz) const;
  static int64_t firstTap(uint64_t whole);  // the chip sample under a window's tap 0
  bool inHistory(int64_t first) const;
  float interpolate(const Window& w) const;
  void buildFilter(uint32_t rate_hz);

  // The machine's side: the ports, registers and timers.
  const Clock& clock_;
  uint8_t index_ = 0;
  uint8_t regs_[256] = {};
  Timer timers_[2];
  WriteObserver observer_;

  // The timeline between the two sides.
  std::mutex timeline_mutex_;
  std::deque<ChipEvent> timeline_;
  std::vector<ChipEvent> taken_;  // the generator's side: events taken off it

  // The generator's side, touched only by mixSpan and skipSpan (on the
  // mixer's thread when it mixes in the background).
  Ym3812 chip_;
  // The chip's output at its own rate: history_[i] is chip sample
  // history_base_ + i; generated_ samples exist so far.
  std::vector<float> history_;
  uint64_t history_base_ = 0;
  uint64_t generated_ = 0;
  bool sounding_ = false;  // a data write has reached the chip since reset

  // Output side: the rate the frames are produced at.
  uint32_t out_rate_hz_ = 0;
  static constexpr int kPhases = 256;
  std::vector<float> filter_;  // (kPhases + 1) rows of 2 * kHalfTaps taps
  // The remainders of k * 49716 by the rate are the multiples of their
  // greatest common divisor, rem_unit_: for each, its window's taps
  // a + t * (b - a) taken once, 2 * kHalfTaps a row (none for a rate with
  // more than kMaxCoefficientRows of them). The rows lie in the order the
  // frames take them: from a frame to the next the remainder steps by
  // 49716 % rate (modulo the rate), which meets every multiple of the unit
  // once before it comes round again, so frame after frame reads row after
  // row, a stream the processor fetches ahead (at 48000 Hz the table is
  // half a megabyte, which a window's run finds cold at every wake-up).
  // row_place_[r]: where remainder r * unit's row lies.
  static constexpr uint32_t kMaxCoefficientRows = 8192;
  std::vector<float> coefficients_;
  std::vector<uint32_t> row_place_;
  uint32_t rem_unit_ = 1;
  // Where the processor has AVX2: the same coefficients tap by tap, a
  // column of every place for each tap (and the first seven places again
  // after the last), so that eight frames' taps j are eight floats side by
  // side at places p to p + 7 (see mixSpan).
  std::vector<float> columns_;
  [[maybe_unused]] size_t column_stride_ = 0;  // (the page's build has no AVX2 sum)
};

}  // namespace machine
