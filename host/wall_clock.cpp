/*
 * Reads and sleeps on one std::chrono steady clock with one epoch, so a deadline worked out from
 * nowNs() can go straight to sleepUntilNs().
 */
#include "host/wall_clock.h"

#include <chrono>
#include <thread>

namespace host {

namespace {

class SteadyWallClock : public WallClock {
 public:
  using Clock = std::chrono::steady_clock;
  int64_t nowNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }
  void sleepUntilNs(int64_t at_ns) override {
    std::this_thread::sleep_until(Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(at_ns))));
  }
};

}  // namespace

WallClock& systemWallClock() {
  // Built on the first call, then shared by later callers.
  static SteadyWallClock clock;
  return clock;
}

}  // namespace host
