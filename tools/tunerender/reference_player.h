// A reference model of the advert's AdLib tune player, written straight from
// the player's rules (row playing, instrument loads, effects, the tick pass
// and its write rule, the song loop). It yields the OPL2 register writes of
// StartTune, of every TuneTick and of StopTune, in order; the timer, the
// interrupt controller and the bus waits are not modelled. The player's
// tests (tests/bbsad) compare the real register stream with it;
// tunerender plays it. They link it as the library tune_reference.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tuneref {

struct RegWrite {
  uint8_t reg;
  uint8_t value;
  bool operator==(const RegWrite&) const = default;
};

class ReferencePlayer {
 public:
  // tune: the tune block from its first byte (TuneHeader). The settings are
  // read from the header as the advert's main routine reads them.
  explicit ReferencePlayer(const uint8_t* tune);

  std::vector<RegWrite> start();  // StartTune's OPL2 writes
  std::vector<RegWrite> tick();   // one TuneTick's OPL2 writes
  std::vector<RegWrite> stop();   // StopTune's OPL2 writes

  // The song position after the last call (for tests of the song loop).
  uint8_t orderPos() const { return orderPos_; }
  uint8_t rowInPattern() const { return rowInPattern_; }
  uint8_t tickInRow() const { return tickInRow_; }
  uint8_t speed() const { return speed_; }
  uint16_t timerDivisor() const { return timerDivisor_; }

 private:
  struct Channel {
    uint16_t baseFreq = 0, keyFlags = 0, curFreq = 0;
    int16_t trill = 0, slide = 0;
    uint8_t resetPeriod = 0, resetPhase = 0;
  };
  void write(uint8_t reg, uint8_t value) { out_.push_back({reg, value}); }
  void playRow();
  void setRowPointer();

  const uint8_t* tune_;
  Channel ch_[9];
  uint8_t restartPos_ = 0, speed_ = 4, trackCount_ = 0, channelCount_ = 0, orderCount_ = 0, orderPos_ = 0;
  uint32_t patternData_ = 0, orderList_ = 0, rowPointer_ = 0;  // offsets in the tune
  uint8_t rowInPattern_ = 0, tickInRow_ = 0;
  uint16_t timerDivisor_ = 0, extraRowBytes_ = 0;
  std::vector<RegWrite> out_;
};

// Reads an n-digit hex field as the main routine does: a character above '9'
// counts as code - 55, any other as code - 48.
uint16_t ReadHexField(const uint8_t* text, int digits);

}  // namespace tuneref
