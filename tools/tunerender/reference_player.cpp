/*
 * Steps through a tune block and collects the OPL2 register writes of each call. The constructor
 * takes counts and offsets from the header; tick() reads a new row whenever the tick counter is at
 * 0, then passes over the channels to write their pitches. start() has to come before tick(), as
 * it sets the channel count and the row pointer. start(), tick() and stop() empty the shared out_
 * and return a copy of it. The tune is read through the stored pointer, so it must outlive the
 * player.
 */
#include "tools/tunerender/reference_player.h"

#include "bbsad/data/tune.h"

namespace tuneref {

// Digits fold in from the left: "1F" gives 1 * 16 + (70 - 55) = 31. Letters must be upper case,
// since 'a' would count as 97 - 55 = 42.
uint16_t ReadHexField(const uint8_t* text, int digits) {
  uint16_t v = 0;
  for (int i = 0; i < digits; ++i) {
    uint8_t c = text[i];
    v = static_cast<uint16_t>(v * 16 + (c > '9' ? c - 55 : c - 48));
  }
  return v;
}

ReferencePlayer::ReferencePlayer(const uint8_t* tune) : tune_(tune) {
  // The header gives the last track and the last order position, so both get 1 added: "03" means 4
  // tracks.
  trackCount_ = static_cast<uint8_t>(ReadHexField(tune + 10, 2) + 1);
  orderCount_ = static_cast<uint8_t>(ReadHexField(tune + 19, 2) + 1);
  // 0x146 is the order list's offset 0x46 plus its 256 bytes; the 64-byte instrument records start
  // there and the patterns follow them.
  patternData_ = 0x146 + 64u * ReadHexField(tune + 22, 2);
  restartPos_ = static_cast<uint8_t>(ReadHexField(tune + 25, 2));
  timerDivisor_ = ReadHexField(tune + 28, 4);
  orderList_ = 0x46;
  orderPos_ = 0;
}

void ReferencePlayer::setRowPointer() {
  // A pattern has 64 rows of 4 bytes per track: with 4 tracks, pattern 2 begins 2 * 4 * 256 = 2048
  // bytes into the pattern data.
  rowPointer_ = static_cast<uint16_t>(patternData_ + tune_[orderList_ + orderPos_] * trackCount_ * 256u);
}

std::vector<RegWrite> ReferencePlayer::start() {
  out_.clear();
  rowInPattern_ = 0;
  tickInRow_ = 0;
  for (Channel& c : ch_) {
    c.baseFreq = 15;
    c.curFreq = 15;
    // The high byte holds the key-on bit for register B0, the low byte a pending pitch write.
    // Nothing is pending until a note or a pitch effect comes.
    c.keyFlags = 0x2000;
    c.trill = 0;
    c.resetPeriod = 0;
    c.resetPhase = 0;
  }
  setRowPointer();
  if (trackCount_ > 9) {
    channelCount_ = 9;
    extraRowBytes_ = static_cast<uint16_t>((trackCount_ - 9) * 4);
  } else {
    channelCount_ = trackCount_;
    extraRowBytes_ = 0;
  }
  for (int c = 8; c >= 0; --c) write(static_cast<uint8_t>(0xB0 + c), 0);
  write(0xBD, 0xC0);
  write(0x01, 0x00);
  write(0x04, 0x00);
  write(0x08, 0x00);
  return out_;
}

// Each cell is handled as note, instrument, effect, and the order matters: a note clears the old
// slide before effect 1 or 2 sets a new one, and effect 5 must follow the instrument load to
// replace its carrier level.
void ReferencePlayer::playRow() {
  for (int k = 0; k < channelCount_; ++k) {
    const uint8_t* cell = tune_ + static_cast<uint16_t>(rowPointer_ + 4 * k);
    int c = channelCount_ - 1 - k;
    Channel& ch = ch_[c];
    uint8_t m = OperatorOffsets[c];
    uint8_t note = cell[0], inst = cell[1], effect = cell[2] & 0x0F, p = cell[3];
    if (note) {
      ch.keyFlags = 0x2001;
      ch.trill = 0;
      ch.slide = 0;
      ch.resetPeriod = 0;
      ch.baseFreq = ch.curFreq = FNumberTable[note - 1];
      // Key off now, so that the key-on written by the tick pass starts the envelope again.
      write(static_cast<uint8_t>(0xB0 + c), 0);
    }
    if (inst) {
      const uint8_t* rec = tune_ + static_cast<uint16_t>(orderList_ + 256 + (inst - 1) * 64);
      if (rec[20] == 2) {
        write(static_cast<uint8_t>(0x20 + m), rec[21]);
        write(static_cast<uint8_t>(0x23 + m), rec[27]);
        write(static_cast<uint8_t>(0x40 + m), rec[22]);
        write(static_cast<uint8_t>(0x43 + m), rec[28]);
        write(static_cast<uint8_t>(0x60 + m), rec[23]);
        write(static_cast<uint8_t>(0x63 + m), rec[29]);
        write(static_cast<uint8_t>(0x80 + m), rec[24]);
        write(static_cast<uint8_t>(0x83 + m), rec[30]);
        write(static_cast<uint8_t>(0xC0 + c), rec[25]);
        write(static_cast<uint8_t>(0xE0 + m), rec[26]);
        write(static_cast<uint8_t>(0xE3 + m), rec[32]);
      }
    }
    switch (effect) {
      case 0x0:
        if (p) ch.trill = p;
        break;
      case 0x1: ch.slide = static_cast<int16_t>(-p); break;
      case 0x2: ch.slide = p; break;
      case 0x3:
        ch.curFreq = static_cast<uint16_t>(ch.curFreq + p);
        ch.keyFlags = static_cast<uint16_t>((ch.keyFlags & 0xFF00) | 1);
        break;
      case 0x4:
        ch.curFreq = static_cast<uint16_t>(ch.curFreq - p);
        ch.keyFlags = static_cast<uint16_t>((ch.keyFlags & 0xFF00) | 1);
        break;
      case 0x5: write(static_cast<uint8_t>(0x43 + m), p); break;
      case 0xA:
        ch.resetPeriod = p;
        ch.resetPhase = 0;
        break;
      case 0xB: speed_ = p; break;
      case 0xC:
        // Row 63 makes the increment after the loop end the pattern, which also adds 1 to
        // orderPos_. So p - 1 lands on p, and p = 0 goes through 255 back to 0.
        orderPos_ = static_cast<uint8_t>(p - 1);
        rowInPattern_ = 63;
        break;
      case 0xF:
        if (p == 0) {
          orderPos_ = static_cast<uint8_t>(restartPos_ - 1);
          rowInPattern_ = 63;
        } else if (p == 1) {
          rowInPattern_ = 63;
        } else if (p == 2) {
          ch.keyFlags &= 0x00FF;
          write(static_cast<uint8_t>(0xB0 + c), 0);
        }
        break;
      default: break;  // 6-9, D, E: nothing
    }
  }
  rowPointer_ = static_cast<uint16_t>(rowPointer_ + 4 * channelCount_ + extraRowBytes_);
  if (++rowInPattern_ >= 64) {
    rowInPattern_ = 0;
    ++orderPos_;
    if (orderPos_ >= orderCount_) orderPos_ = restartPos_;
    setRowPointer();
  }
}

std::vector<RegWrite> ReferencePlayer::tick() {
  out_.clear();
  if (tickInRow_ == 0) playRow();
  if (++tickInRow_ >= speed_) tickInRow_ = 0;
  for (int c = channelCount_ - 1; c >= 0; --c) {
    Channel& ch = ch_[c];
    // The trill moves only the 10-bit F-number, not the block: curFreq 0x1244 with trill 3 gives
    // 0x1247, then 0x1241 on the next tick. The slide is added after this value is taken, so it is
    // heard one tick later.
    uint16_t out = static_cast<uint16_t>(((ch.curFreq + ch.trill) & 0x3FF) | (ch.curFreq & 0xFC00));
    ch.trill = static_cast<int16_t>(-ch.trill);
    ch.curFreq = static_cast<uint16_t>(ch.curFreq + ch.slide);
    if (++ch.resetPhase == ch.resetPeriod) {
      ch.resetPhase = 0;
      ch.curFreq = ch.baseFreq;
    }
    out |= ch.keyFlags & 0xFF00;
    // A channel with a steady pitch and nothing pending writes no registers.
    if ((ch.keyFlags & 0xFF) || ch.trill || ch.slide || ch.resetPeriod) {
      write(static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(out));
      write(static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(out >> 8));
      ch.keyFlags &= 0xFF00;
    }
  }
  return out_;
}

std::vector<RegWrite> ReferencePlayer::stop() {
  out_.clear();
  for (int c = 8; c >= 0; --c) {
    write(static_cast<uint8_t>(0xB0 + c), 0);
    write(static_cast<uint8_t>(0x43 + OperatorOffsets[c]), 0xFF);
  }
  return out_;
}

}  // namespace tuneref
