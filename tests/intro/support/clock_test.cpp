// The scenes' stopwatch on a fresh machine: the DOS time of day it reads,
// a wait of three seconds, and midnight.
#include <gtest/gtest.h>

#include "common/program_test.h"
#include "intro/support/clock.h"

namespace {

// Checks the scenes' stopwatch on a simulated machine whose starting time of day each test sets
// before the run. ElapsedTime measures from the last StartClock.
class SceneClock : public testing_pc::ProgramTest {};

}  // namespace

TEST_F(SceneClock, ClockReadingIsTheDosTimeOfDay) {
  config.start_seconds = 23 * 3600 + 59 * 60 + 59;
  double reading = 0;
  run([&] { reading = ClockReading(); });
  EXPECT_GE(reading, 86399.0);
  EXPECT_LT(reading, 86400.0);
}

TEST_F(SceneClock, AThreeSecondWaitEndsAtTheFirstReadingPastIt) {
  double elapsed_at_end = 0, virtual_seconds = 0, first = -1;
  run([&] {
    StartClock();
    first = ElapsedTime();
    double t0 = machine::g_machine->seconds();
    while (ElapsedTime() <= 3.0) machine::g_machine->pauseNs(1'000'000);
    elapsed_at_end = ElapsedTime();
    virtual_seconds = machine::g_machine->seconds() - t0;
  });
  // The DOS clock advances in timer ticks of about 0.055 s, hence the 0.06 margins.
  EXPECT_LE(first, 0.06);
  EXPECT_GT(elapsed_at_end, 3.0);
  EXPECT_LE(elapsed_at_end, 3.06);
  // The start reading can already be almost a tick old, so the true wait may fall just short of 3
  // s.
  EXPECT_GE(virtual_seconds, 2.94);
  EXPECT_LE(virtual_seconds, 3.07);
}

TEST_F(SceneClock, ElapsedTimeAddsADayAcrossMidnight) {
  config.start_seconds = 23 * 3600 + 59 * 60 + 58;
  double elapsed = 0;
  run([&] {
    StartClock();
    machine::g_machine->pauseNs(4'000'000'000);
    // The readings go from 86398 to about 2; the difference, -86396, plus 86400 gives 4.
    elapsed = ElapsedTime();
  });
  EXPECT_NEAR(elapsed, 4.0, 0.06);
}
