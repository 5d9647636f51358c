// The AdLib tune player: plays the embedded tune on the OPL2 entirely from
// the timer interrupt.
//
// Hardware it owns while the tune plays:
//   0x388 / 0x389   OPL2 index and data (every write through AdlibWrite)
//   0x40 / 0x43     timer channel 0: control 0x36 (low then high byte,
//                   mode 3, binary), count = timerDivisor; port 0x40 is also
//                   read for the bus wait after a data write
//   0x20 / 0x21     end of interrupt; the mask, 0xFF while it works
//   0000:0020       the interrupt 8 vector, pointed at TuneTick
//
// OPL2 frequency word (baseFreq, curFreq, FNumberTable): bits 0-9 F-number,
// bits 10-12 block, bit 13 key on; the low byte goes to 0xA0 + channel, the
// high byte to 0xB0 + channel.
//
// The main routine fills the TuneSettings fields of Player (restartPos,
// trackCount, orderCount, orderPos, patternData, orderList, timerDivisor,
// skipWaits) from the tune header, calls StartTune once before the show and
// StopTune once at the very end. Nothing else passes between them: no field
// of Player is touched by anyone else while the tune plays.
#pragma once
#include <cstdint>

#include "runtime/pc.h"

struct ChannelState {
  uint16_t baseFreq = 0;    // frequency word of the channel's last note
  uint16_t keyFlags = 0;    // high byte 0x20 while keyed on; low byte 1: registers due
  uint16_t curFreq = 0;     // moved by slides and bends
  int16_t trill = 0;        // added to the F-number, negated every tick
  int16_t slide = 0;        // added to curFreq every tick
  uint8_t resetPeriod = 0;  // ticks between returns of curFreq to baseFreq
  uint8_t resetPhase = 0;   // counts ticks, wraps from 255 to 0
};

// The player's whole state, in its order; the initialisers are the values at
// load.
struct PlayerState {
  pc::FarPtr savedTimerVector;  // the interrupt 8 vector StartTune found
  ChannelState channels[9];          // OPL2 channels 0-8
  uint8_t restartPos = 0;            // TuneSettings
  uint8_t speed = 4;                 // ticks per row
  uint8_t trackCount = 0;            // TuneSettings
  uint8_t channelCount = 0;          // trackCount, at most 9
  uint8_t orderCount = 0;            // TuneSettings
  uint8_t orderPos = 0;              // TuneSettings: the start position
  pc::FarPtr patternData;       // TuneSettings: pattern 0
  pc::FarPtr orderList;         // TuneSettings: the instrument records follow it
  uint16_t rowPointer = 0;           // offset of the next row's first cell
  uint8_t rowInPattern = 0;
  uint8_t tickInRow = 0;
  uint16_t timerDivisor = 0;         // TuneSettings
  uint16_t extraRowBytes = 0;        // tracks 10 and up, skipped each row
  uint8_t skipWaits = 0;             // TuneSettings: 1 skips both bus waits
};

extern PlayerState Player;

// Main routine, once, interrupts enabled, after the TuneSettings are filled:
// resets the song, silences and sets up the OPL2, hooks interrupt 8 and sets
// the timer to timerDivisor. The first row plays on the next timer tick.
void StartTune();
// The interrupt 8 routine while the tune plays: one tick of the song.
void TuneTick();
// Main routine, once, at the end: the old interrupt 8 vector back, the timer
// at divisor 65536, the nine channels keyed off at full attenuation.
void StopTune();

// One OPL2 register write, the bus waits included. Called by the three above.
void AdlibWrite(uint8_t reg, uint8_t value);
// After the index: six status reads (unless skipWaits is 1).
void WaitAfterIndex();
// After the data: until the high byte of timer channel 0's running count
// has moved on, about 107 us (unless skipWaits is 1).
void WaitAfterData();
