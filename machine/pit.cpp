#include "machine/pit.h"

namespace machine {

Pit::Pit(Clock& clock, Pic& pic) : clock_(clock), pic_(pic) {}

void Pit::reset() {
  for (Channel& c : ch_) c = Channel{};
  load(0, 65536);
}

ns_t Pit::periodNs() const { return ns_t(ch_[0].reload) * kNsPerSecond / kInputHz; }

// Time of the k-th period end after the count was loaded, rounded up to the
// nanosecond, computed from the load time so that no rounding accumulates.
ns_t Pit::tickTime(uint64_t k) const {
  unsigned __int128 clocks = (unsigned __int128)ch_[0].reload * k;
  unsigned __int128 ns = (clocks * kNsPerSecond + kInputHz - 1) / kInputHz;
  return ch_[0].start_ns + ns_t(ns);
}

void Pit::scheduleTick() {
  if (tick_event_) clock_.cancel(tick_event_);
  tick_event_ = clock_.schedule(tickTime(ticks_since_load_ + 1), [this](ns_t) {
    tick_event_ = 0;
    ++ticks_since_load_;
    pic_.raise(0);
    scheduleTick();
  });
}

void Pit::load(uint8_t channel, uint32_t count) {
  Channel& c = ch_[channel];
  c.reload = count == 0 ? 65536 : count;
  c.start_ns = clock_.now_ns();
  c.period_clocks = 0;
  if (channel == 0) {
    ticks_since_load_ = 0;
    scheduleTick();
  }
}

void Pit::writeControl(uint8_t value) {
  uint8_t channel = value >> 6;
  if (channel == 3) return;  // 8254 read-back command: not used by PC software of this era
  Channel& c = ch_[channel];
  uint8_t access = (value >> 4) & 3;
  if (access == 0) {  // counter latch
    if (!c.latched) {
      c.latch = runningCount(c);
      c.latched = true;
    }
    return;
  }
  c.access = access;
  c.mode = (value >> 1) & 7;
  if (c.mode > 5) c.mode -= 4;  // modes 6 and 7 are aliases of 2 and 3
  c.write_high_next = false;
  c.read_high_next = false;
  c.latched = false;
}

void Pit::writeCount(uint8_t channel, uint8_t value) {
  Channel& c = ch_[channel];
  switch (c.access) {
    case 1:
      load(channel, value);
      break;
    case 2:
      load(channel, uint32_t(value) << 8);
      break;
    default:
      if (!c.write_high_next) {
        c.pending_low = value;
        c.write_high_next = true;
      } else {
        c.write_high_next = false;
        load(channel, c.pending_low | (uint32_t(value) << 8));
      }
  }
}

uint16_t Pit::runningCount(const Channel& c) const {
  // Input clocks since the count was loaded. The product fits 64 bits for
  // the first 4.2 hours of a count (2^64 / kInputHz ns), where the division
  // by a constant is a multiply; a longer one takes the 128-bit way.
  const uint64_t elapsed_ns = clock_.now_ns() - c.start_ns;
  constexpr uint64_t kNarrowNs = UINT64_MAX / kInputHz;
  const uint64_t clocks = elapsed_ns <= kNarrowNs
                              ? elapsed_ns * kInputHz / kNsPerSecond
                              : uint64_t((unsigned __int128)elapsed_ns * kInputHz / kNsPerSecond);
  uint32_t n = c.reload;
  uint64_t pos = clocks - c.period_clocks;  // the clock only moves on: period_clocks <= clocks
  if (pos >= n) {
    pos = clocks % n;
    c.period_clocks = clocks - pos;
  }
  if (c.mode == 3) {
    // Counts down by two, reloading twice per period (an odd count spends
    // one clock longer in the first half).
    uint32_t half = (n + 1) / 2;
    uint32_t in_half = pos < half ? uint32_t(pos) : uint32_t(pos - half);
    uint32_t start = pos < half ? (n & ~1u) : (n & ~1u);
    uint32_t v = start - 2 * in_half;
    return uint16_t(v == 0 ? 0 : v);  // 65536 reads as 0
  }
  uint32_t v = n - uint32_t(pos);
  return uint16_t(v);
}

uint8_t Pit::readCount(uint8_t channel) {
  Channel& c = ch_[channel];
  uint16_t v = c.latched ? c.latch : runningCount(c);
  uint8_t out;
  switch (c.access) {
    case 1: out = uint8_t(v); c.latched = false; break;
    case 2: out = uint8_t(v >> 8); c.latched = false; break;
    default:
      out = c.read_high_next ? uint8_t(v >> 8) : uint8_t(v);
      if (c.read_high_next) c.latched = false;
      c.read_high_next = !c.read_high_next;
  }
  return out;
}

}  // namespace machine
