// The key script (--keys): scripted key events put on the machine's clock,
// so that each reaches the keyboard at its moment of virtual time, whatever
// the front-end and however fast the run goes. The run (host/run.h)
// schedules the script once the machine is built and asks how many of its
// keys are still to come: none left while the program waits for a key is
// a headless run's key starvation, and the end of a window's --seek.
//
// Each event is logged as it happens:
//   {"event":"key","key":"enter","down":true}
//
// The script's syntax ("0.5:enter,12:esc+,12.4:esc-") is read by parseKeys
// (host/options.h), with the rest of the command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/clock.h"

namespace machine {
class Machine;
}

namespace host {

struct KeyEvent {
  enum Kind { kTap, kPress, kRelease };
  machine::ns_t at_ns = 0;
  uint8_t scan = 0;       // set 1 make code
  bool extended = false;  // sent with the E0 prefix
  Kind kind = kTap;
  std::string name;
};

class KeyScript {
 public:
  // A tap is pressed at its moment and let go this much later.
  static constexpr machine::ns_t kTapNs = 80'000'000;

  explicit KeyScript(std::vector<KeyEvent> keys) : keys_(std::move(keys)) {}
  KeyScript(const KeyScript&) = delete;
  KeyScript& operator=(const KeyScript&) = delete;

  // Called once, when the machine is built and before the program runs:
  // puts every event on the machine's clock, in script order (two events at
  // one moment happen in that order). The machine must outlive the run.
  void schedule(machine::Machine& machine);
  // The events still to come: each press and each release, a tap until it
  // has been let go. Asked when the program waits for a key.
  int pending() const { return pending_; }

 private:
  std::vector<KeyEvent> keys_;
  int pending_ = 0;
};

}  // namespace host
