// The keyboard and its controller.
//
//   port 0x60  read: the last byte the keyboard sent (scan code set 1: make
//              code, break = make | 0x80, E0 prefix before the grey keys)
//   port 0x64  read: status (bit 0 = output buffer full)
//
// Host keys arrive through press() and release() at the current virtual time.
// The keyboard sends each byte about 1 ms after the previous one (its serial
// link runs at ~10 kbit/s) and raises IRQ 1 for every byte. A key held down
// repeats its make code after 500 ms and then 10.9 times a second, as a PC
// keyboard's typematic default does.
#pragma once
#include <cstdint>
#include <algorithm>
#include <deque>

#include "machine/clock.h"
#include "machine/pic.h"

namespace machine {

class Keyboard {
 public:
  static constexpr ns_t kByteIntervalNs = 1'000'000;
  static constexpr ns_t kTypematicDelayNs = 500'000'000;
  static constexpr ns_t kTypematicPeriodNs = 91'743'119;  // 10.9 per second

  Keyboard(Clock& clock, Pic& pic);
  void reset();

  // Called by the host: a key went down or up. scan is the set 1 make code;
  // extended keys (grey arrows, grey Enter, right Ctrl...) send E0 first.
  void press(uint8_t scan, bool extended);
  void release(uint8_t scan, bool extended);
  bool held(uint8_t scan, bool extended) const;

  uint8_t readData() { status_ &= ~1; return data_; }  // port 0x60
  uint8_t readStatus() const { return status_; }        // port 0x64

 private:
  void send(uint8_t byte);
  void pump();
  void armTypematic();

  Clock& clock_;
  Pic& pic_;
  uint8_t data_ = 0;
  uint8_t status_ = 0x1C;  // system flag, keyboard enabled
  std::deque<uint8_t> queue_;
  bool sending_ = false;
  ns_t next_send_ns_ = 0;
  // The last key pressed and still held repeats (as on a PC keyboard).
  int repeat_scan_ = -1;
  bool repeat_extended_ = false;
  Clock::EventId repeat_event_ = 0;
  bool down_[2][128] = {};
};

}  // namespace machine
