/*
 * Measures elapsed seconds as the difference between two DOS time-of-day readings, the first kept
 * in one shared mark.
 */
#include "intro/support/clock.h"

#include <cstdint>

#include "runtime/pc.h"

double StartTime = 0;

double ClockReading() {
  pc::Regs r;
  r.ax = 0x2C00;
  pc::intr(0x21, r);
  double fraction = double(r.dl()) / 100;
  int32_t whole = int32_t(r.ch()) * 3600 + int32_t(r.cl()) * 60 + r.dh();
  return double(whole) + fraction;
}

void StartClock() { StartTime = ClockReading(); }

double ElapsedTime() {
  double now = ClockReading();
  // Mark 86399.5, reading 0.25: 86400.25 - 86399.5 = 0.75.
  if (now < StartTime) now += 86400;
  return now - StartTime;
}
