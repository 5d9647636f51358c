// The scenes' stopwatch, in seconds of the DOS time of day. Scenes call
// StartClock when they (or a phase of theirs) begin and poll ElapsedTime once
// per frame. Each call makes exactly one DOS time call (int 21h 2Ch).
#pragma once

// The mark set by StartClock, in seconds since midnight.
extern double StartTime;

// The DOS time of day in seconds: h*3600 + m*60 + s + hundredths/100.
double ClockReading();
void StartClock();
// Seconds since the mark. Quirk mended: a reading smaller than the mark means
// midnight has passed since StartClock, and gets a day (86400 s) added, so a
// scene that straddles midnight still ends on time.
double ElapsedTime();
