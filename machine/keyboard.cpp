/*
 * Turns host key presses and releases into scan code bytes that reach the program through IRQ 1.
 * Presses, releases and typematic repeats fill one queue; clock events empty it into the data
 * register, at least one byte time apart. The table of held keys filters out repeated host presses
 * and unmatched releases.
 */
#include "machine/keyboard.h"

namespace machine {

Keyboard::Keyboard(Clock& clock, Pic& pic) : clock_(clock), pic_(pic) {}

void Keyboard::reset() {
  data_ = 0;
  queue_.clear();
  sending_ = false;
  repeat_scan_ = -1;
  if (repeat_event_) clock_.cancel(repeat_event_);
  repeat_event_ = 0;
  for (auto& side : down_)
    for (bool& d : side) d = false;
}

void Keyboard::send(uint8_t byte) {
  queue_.push_back(byte);
  if (!sending_) pump();
}

// Delivers the next queued byte, no sooner than one byte time after the last.
void Keyboard::pump() {
  if (queue_.empty()) {
    sending_ = false;
    return;
  }
  sending_ = true;
  // With the line idle, an extended key pressed at t delivers E0 at t and its scan code at t + 1
  // ms.
  ns_t at = std::max(clock_.now_ns(), next_send_ns_);
  clock_.schedule(at, [this](ns_t t) {
    data_ = queue_.front();
    queue_.pop_front();
    status_ |= 1;
    pic_.raise(1);
    next_send_ns_ = t + kByteIntervalNs;
    sending_ = false;
    if (!queue_.empty()) pump();
  });
}

void Keyboard::press(uint8_t scan, bool extended) {
  scan &= 0x7F;
  bool was_down = down_[extended][scan];
  down_[extended][scan] = true;
  if (was_down) return;  // the typematic repeat already covers a held key
  if (extended) send(0xE0);
  send(scan);
  // The newest key takes over the repeat; an older key still held does not resume when the newer
  // one is released.
  repeat_scan_ = scan;
  repeat_extended_ = extended;
  if (repeat_event_) clock_.cancel(repeat_event_);
  repeat_event_ = clock_.schedule(clock_.now_ns() + kTypematicDelayNs, [this](ns_t) {
    // This event has fired, so its id is dropped before a later press or release could cancel it.
    repeat_event_ = 0;
    armTypematic();
  });
}

void Keyboard::armTypematic() {
  if (repeat_scan_ < 0 || !down_[repeat_extended_][repeat_scan_]) return;
  if (repeat_extended_) send(0xE0);
  send(uint8_t(repeat_scan_));
  repeat_event_ = clock_.schedule(clock_.now_ns() + kTypematicPeriodNs, [this](ns_t) {
    repeat_event_ = 0;
    armTypematic();
  });
}

void Keyboard::release(uint8_t scan, bool extended) {
  scan &= 0x7F;
  if (!down_[extended][scan]) return;
  down_[extended][scan] = false;
  if (repeat_scan_ == scan && repeat_extended_ == extended) {
    repeat_scan_ = -1;
    if (repeat_event_) clock_.cancel(repeat_event_);
    repeat_event_ = 0;
  }
  if (extended) send(0xE0);
  // Scan 0x1E goes out as 0x9E.
  send(uint8_t(scan | 0x80));
}

bool Keyboard::held(uint8_t scan, bool extended) const { return down_[extended][scan & 0x7F]; }

}  // namespace machine
