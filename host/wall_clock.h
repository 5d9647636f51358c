// The wall clock the real-time front-end paces virtual time against, and
// the run times its grace period on: the host's steady clock, or in tests a
// simulated one, on which the pacing, the pause and the stop run exactly and
// at once, whatever the load of the machine the tests run on.
//
// Never a source of the programs' time: that is the virtual clock alone.
#pragma once
#include <cstdint>

namespace host {

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Nanoseconds on a clock that only goes forward (its zero is anywhere).
  virtual int64_t nowNs() = 0;
  // Returns once nowNs() has reached at_ns (at once when it has already).
  virtual void sleepUntilNs(int64_t at_ns) = 0;
};

// The host's steady clock (std::chrono::steady_clock). hostMain's.
WallClock& systemWallClock();

}  // namespace host
