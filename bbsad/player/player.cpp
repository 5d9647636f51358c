#include "bbsad/player/player.h"

#include "bbsad/data/tune.h"
#include "runtime/pc.h"

PlayerState Player;

namespace {

constexpr uint16_t kOplIndex = 0x388, kOplData = 0x389;
constexpr uint16_t kPitCount0 = 0x40, kPitControl = 0x43;
constexpr uint16_t kPicCommand = 0x20, kPicMask = 0x21;
constexpr uint8_t kTimerMode3 = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr uint8_t kTimerVector = 8;

// Record i of the tune's instruments, from the order list.
constexpr uint16_t kInstrumentsAfterOrderList = 256, kInstrumentBytes = 64;

uint8_t TuneByte(pc::FarPtr at, uint16_t index) { return pc::peek(at.seg, uint16_t(at.ofs + index)); }

void SetTimerDivisor(uint16_t divisor) {
  pc::out(kPitControl, kTimerMode3);
  pc::out(kPitCount0, uint8_t(divisor));
  pc::out(kPitCount0, uint8_t(divisor >> 8));
}

void SetVector8(pc::FarPtr p) {
  pc::pokew(0, kTimerVector * 4, p.ofs);
  pc::pokew(0, kTimerVector * 4 + 2, p.seg);
}

pc::FarPtr Vector8() { return {pc::peekw(0, kTimerVector * 4 + 2), pc::peekw(0, kTimerVector * 4)}; }

// rowPointer for the pattern at the current order position (16-bit sums).
void SetRowPointer() {
  uint8_t pattern = TuneByte(Player.orderList, Player.orderPos);
  Player.rowPointer = uint16_t(Player.patternData.ofs + pattern * Player.trackCount * 256);
}

void LoadInstrument(uint8_t channel, uint8_t instrument) {
  pc::FarPtr rec = Player.orderList;
  rec.ofs = uint16_t(rec.ofs + kInstrumentsAfterOrderList + (instrument - 1) * kInstrumentBytes);
  if (TuneByte(rec, 20) != 2) return;  // an empty slot: nothing is loaded
  uint8_t m = OperatorOffsets[channel];
  AdlibWrite(uint8_t(0x20 + m), TuneByte(rec, 21));
  AdlibWrite(uint8_t(0x23 + m), TuneByte(rec, 27));
  AdlibWrite(uint8_t(0x40 + m), TuneByte(rec, 22));
  AdlibWrite(uint8_t(0x43 + m), TuneByte(rec, 28));
  AdlibWrite(uint8_t(0x60 + m), TuneByte(rec, 23));
  AdlibWrite(uint8_t(0x63 + m), TuneByte(rec, 29));
  AdlibWrite(uint8_t(0x80 + m), TuneByte(rec, 24));
  AdlibWrite(uint8_t(0x83 + m), TuneByte(rec, 30));
  AdlibWrite(uint8_t(0xC0 + channel), TuneByte(rec, 25));
  AdlibWrite(uint8_t(0xE0 + m), TuneByte(rec, 26));
  AdlibWrite(uint8_t(0xE3 + m), TuneByte(rec, 32));
}

void PlayEffect(uint8_t channel, uint8_t effect, uint8_t p) {
  ChannelState& ch = Player.channels[channel];
  switch (effect & 0x0F) {
    case 0x0:  // trill; 0 keeps the running one
      if (p != 0) ch.trill = p;
      break;
    case 0x1:  // slide down
      ch.slide = int16_t(-p);
      break;
    case 0x2:  // slide up
      ch.slide = p;
      break;
    case 0x3:  // one bend up, written on this tick
      ch.curFreq = uint16_t(ch.curFreq + p);
      ch.keyFlags = uint16_t((ch.keyFlags & 0xFF00) | 1);
      break;
    case 0x4:  // one bend down
      ch.curFreq = uint16_t(ch.curFreq - p);
      ch.keyFlags = uint16_t((ch.keyFlags & 0xFF00) | 1);
      break;
    case 0x5:  // carrier key-scale level and attenuation, at once
      AdlibWrite(uint8_t(0x43 + OperatorOffsets[channel]), p);
      break;
    case 0xA:  // period of return to the note's pitch
      ch.resetPeriod = p;
      ch.resetPhase = 0;
      break;
    case 0xB:  // ticks per row, for every channel
      Player.speed = p;
      break;
    case 0xC:  // after this row, order position p
      Player.orderPos = uint8_t(p - 1);
      Player.rowInPattern = 63;
      break;
    case 0xF:
      if (p == 0) {  // after this row, the restart position
        Player.orderPos = uint8_t(Player.restartPos - 1);
        Player.rowInPattern = 63;
      } else if (p == 1) {  // after this row, the next position
        Player.rowInPattern = 63;
      } else if (p == 2) {  // note off
        ch.keyFlags = uint16_t(ch.keyFlags & 0x00FF);
        AdlibWrite(uint8_t(0xB0 + channel), 0);
      }
      break;
    default:  // 6-9, D, E: nothing
      break;
  }
}

// One row: cell k drives channel channelCount - 1 - k.
void PlayRow() {
  pc::FarPtr cell = {Player.patternData.seg, Player.rowPointer};
  for (uint8_t k = 0; k < Player.channelCount; ++k, cell.ofs = uint16_t(cell.ofs + 4)) {
    uint8_t c = uint8_t(Player.channelCount - 1 - k);
    ChannelState& ch = Player.channels[c];
    uint8_t note = TuneByte(cell, 0);
    uint8_t instrument = TuneByte(cell, 1);
    uint8_t effect = TuneByte(cell, 2);
    uint8_t parameter = TuneByte(cell, 3);
    if (note != 0) {
      ch.keyFlags = 0x2001;
      ch.trill = 0;
      ch.slide = 0;
      ch.resetPeriod = 0;
      ch.baseFreq = ch.curFreq = FNumberTable[note - 1];
      AdlibWrite(uint8_t(0xB0 + c), 0);  // the new note keys on in the tick pass
    }
    if (instrument != 0) LoadInstrument(c, instrument);
    PlayEffect(c, effect, parameter);
  }
  Player.rowPointer = uint16_t(Player.rowPointer + 4 * Player.channelCount + Player.extraRowBytes);
  if (++Player.rowInPattern == 64) {
    Player.rowInPattern = 0;
    ++Player.orderPos;
    if (Player.orderPos >= Player.orderCount) Player.orderPos = Player.restartPos;
    SetRowPointer();
  }
}

// Every tick: slides, bends, the trill and the return to the note's pitch,
// with a channel's registers written only when it has something to say.
void TickPass() {
  if (++Player.tickInRow >= Player.speed) Player.tickInRow = 0;
  for (int c = Player.channelCount - 1; c >= 0; --c) {
    ChannelState& ch = Player.channels[c];
    uint16_t out = uint16_t(((ch.curFreq + ch.trill) & 0x03FF) | (ch.curFreq & 0xFC00));
    ch.trill = int16_t(-ch.trill);
    ch.curFreq = uint16_t(ch.curFreq + ch.slide);
    if (++ch.resetPhase == ch.resetPeriod) {
      ch.resetPhase = 0;
      ch.curFreq = ch.baseFreq;
    }
    out = uint16_t(out | (ch.keyFlags & 0xFF00));
    if ((ch.keyFlags & 0x00FF) != 0 || ch.trill != 0 || ch.slide != 0 || ch.resetPeriod != 0) {
      AdlibWrite(uint8_t(0xA0 + c), uint8_t(out));
      AdlibWrite(uint8_t(0xB0 + c), uint8_t(out >> 8));
      ch.keyFlags = uint16_t(ch.keyFlags & 0xFF00);
    }
  }
}

}  // namespace

void WaitAfterIndex() {
  if (Player.skipWaits == 1) return;
  for (int i = 0; i < 6; ++i) pc::in(kOplIndex);
}

void WaitAfterData() {
  if (Player.skipWaits == 1) return;
  pc::in(kPitCount0);
  uint8_t h = pc::in(kPitCount0);
  uint8_t b;
  do {
    pc::in(kPitCount0);
    b = pc::in(kPitCount0);
  } while (b == h || b == uint8_t(h + 1));
}

void AdlibWrite(uint8_t reg, uint8_t value) {
  pc::out(kOplIndex, reg);
  WaitAfterIndex();
  pc::out(kOplData, value);
  WaitAfterData();
}

void StartTune() {
  Player.rowInPattern = 0;
  Player.tickInRow = 0;
  for (ChannelState& ch : Player.channels) {
    ch.baseFreq = 15;
    ch.curFreq = 15;
    ch.keyFlags = 0x2000;
    ch.trill = 0;
    ch.resetPeriod = 0;
    ch.resetPhase = 0;
  }
  SetRowPointer();
  if (Player.trackCount > 9) {
    Player.channelCount = 9;
    Player.extraRowBytes = uint16_t((Player.trackCount - 9) * 4);
  } else {
    Player.channelCount = Player.trackCount;
    Player.extraRowBytes = 0;
  }
  for (int c = 8; c >= 0; --c) AdlibWrite(uint8_t(0xB0 + c), 0);
  AdlibWrite(0xBD, 0xC0);  // deep tremolo and vibrato, rhythm mode off
  // Quirk: bit 5 of register 0x01 stays clear, so the OPL2 ignores the
  // waveform registers and every operator sounds a sine, whatever waveform
  // the instruments load.
  AdlibWrite(0x01, 0x00);
  AdlibWrite(0x04, 0x00);
  AdlibWrite(0x08, 0x00);

  pc::cli();
  uint8_t mask = pc::in(kPicMask);
  pc::out(kPicMask, 0xFF);
  Player.savedTimerVector = Vector8();
  SetVector8(pc::codePointer(TuneTick));
  SetTimerDivisor(Player.timerDivisor);
  pc::out(kPicMask, mask);
  pc::sti();
}

void TuneTick() {
  pc::cli();
  uint8_t mask = pc::in(kPicMask);
  pc::out(kPicMask, 0xFF);
  // Reloaded on every tick: each tick period counts from here.
  SetTimerDivisor(Player.timerDivisor);
  if (Player.tickInRow == 0) PlayRow();
  TickPass();
  pc::out(kPicCommand, 0x20);
  pc::out(kPicMask, mask);
  // The previous interrupt 8 routine is never called: the BIOS time of day
  // stands still while the tune plays.
  pc::sti();
}

void StopTune() {
  pc::cli();
  uint8_t mask = pc::in(kPicMask);
  pc::out(kPicMask, 0xFF);
  SetVector8(Player.savedTimerVector);
  SetTimerDivisor(0);  // 65536: the BIOS's 18.2 Hz
  for (int c = 8; c >= 0; --c) {
    AdlibWrite(uint8_t(0xB0 + c), 0);
    AdlibWrite(uint8_t(0x43 + OperatorOffsets[c]), 0xFF);
  }
  pc::out(kPicMask, mask);
  pc::sti();
}
