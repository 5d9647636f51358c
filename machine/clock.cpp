/*
 * Keeps the pending device events in an unsorted list and caches the earliest due time, so the
 * check on each bus access is one comparison. Scheduling can only lower that cache; cancelling and
 * running events rebuild it by a full scan.
 */
#include "machine/clock.h"

#include <algorithm>

namespace machine {

SpeedProfile SpeedProfile::scaled(double factor) const {
  auto s = [factor](uint32_t ns) {
    double v = ns / factor;
    // Rounds to nearest: 25 ns at factor 2 gives 12.5, stored as 13. The floor of 1 keeps work
    // from becoming free, so time still advances.
    return v < 1.0 ? 1u : static_cast<uint32_t>(v + 0.5);
  };
  SpeedProfile p = *this;
  p.ram_read_ns = s(ram_read_ns);
  p.ram_write_ns = s(ram_write_ns);
  p.vram_read_ns = s(vram_read_ns);
  p.vram_write_ns = s(vram_write_ns);
  p.port_ns = s(port_ns);
  p.bios_call_ns = s(bios_call_ns);
  p.dos_call_ns = s(dos_call_ns);
  p.interrupt_ns = s(interrupt_ns);
  p.rtl_call_ns = s(rtl_call_ns);
  p.real_op_ns = s(real_op_ns);
  return p;
}

Clock::EventId Clock::schedule(ns_t at_ns, Callback cb) {
  EventId id = next_id_++;
  events_.push_back(Event{at_ns, seq_++, id, std::move(cb)});
  if (at_ns < next_due_ns_) next_due_ns_ = at_ns;
  return id;
}

void Clock::cancel(EventId id) {
  auto it = std::find_if(events_.begin(), events_.end(), [id](const Event& e) { return e.id == id; });
  if (it != events_.end()) events_.erase(it);
  recompute();
}

ns_t Clock::nextScheduledNs() const {
  ns_t t = ~0ull;
  for (const Event& e : events_) t = std::min(t, e.at_ns);
  return t;
}

void Clock::recompute() { next_due_ns_ = nextScheduledNs(); }

void Clock::runDue() {
  for (;;) {
    // Earliest due event; ties go to the one scheduled first.
    auto best = events_.end();
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (it->at_ns > now_ns_) continue;
      if (best == events_.end() || it->at_ns < best->at_ns ||
          (it->at_ns == best->at_ns && it->seq < best->seq))
        best = it;
    }
    if (best == events_.end()) break;
    // Moved out and erased before the call, since the callback may schedule events and reallocate
    // the vector.
    Event e = std::move(*best);
    events_.erase(best);
    // Gets its scheduled time, not the later current one, so a repeating event can reschedule
    // without drift.
    e.cb(e.at_ns);
  }
  // Also ends a due state forced by requestService().
  recompute();
}

}  // namespace machine
