// The 8253/8254 programmable interval timer, channel 0 (the system timer).
//
//   port 0x40  channel 0 count: written and read low byte then high byte
//              (access mode 3), or one byte (modes 1 and 2); a read returns
//              the running count unless a latch command froze it
//   port 0x41  channel 1 (DRAM refresh), port 0x42 channel 2 (speaker):
//              counts are stored; their outputs are not modelled
//   port 0x43  control word: bits 7-6 channel, 5-4 access (0 = latch),
//              3-1 mode, 0 BCD (not supported: ignored)
//
// The input clock is 1193182 Hz. In mode 3 (square wave) the count falls by
// two per input clock and is reloaded twice per period; the output's rising
// edge at the end of each period raises IRQ 0. Writing a new count restarts
// the period from the moment the count is complete, as on the chip. A count
// of 0 means 65536. The BIOS leaves channel 0 in mode 3 with count 0
// (18.2065 Hz).
#pragma once
#include <cstdint>

#include "machine/clock.h"
#include "machine/pic.h"

namespace machine {

class Pit {
 public:
  static constexpr uint64_t kInputHz = 1193182;

  Pit(Clock& clock, Pic& pic);

  // Power-on state as the BIOS leaves it; called by the machine at reset.
  void reset();

  void writeControl(uint8_t value);         // port 0x43
  void writeCount(uint8_t channel, uint8_t value);  // ports 0x40-0x42
  uint8_t readCount(uint8_t channel);       // ports 0x40-0x42

  // The divisor channel 0 counts (1-65536) and the period it gives.
  uint32_t divisor() const { return ch_[0].reload; }
  ns_t periodNs() const;
  uint8_t mode(uint8_t channel) const { return ch_[channel].mode; }

 private:
  struct Channel {
    uint8_t access = 3;   // 1 low only, 2 high only, 3 low then high
    uint8_t mode = 3;
    uint32_t reload = 65536;
    uint16_t pending_low = 0;
    bool write_high_next = false;
    bool read_high_next = false;
    bool latched = false;
    uint16_t latch = 0;
    ns_t start_ns = 0;  // when the current count was loaded
    // The input clocks since the load at the start of the period the last
    // read fell in: the next read, most often in the same period, finds its
    // place in it by a subtraction (the clock only moves on).
    mutable uint64_t period_clocks = 0;
  };
  uint16_t runningCount(const Channel& c) const;
  void load(uint8_t channel, uint32_t count);
  void scheduleTick();
  ns_t tickTime(uint64_t k) const;

  Clock& clock_;
  Pic& pic_;
  Channel ch_[3];
  uint64_t ticks_since_load_ = 0;
  Clock::EventId tick_event_ = 0;
};

}  // namespace machine
