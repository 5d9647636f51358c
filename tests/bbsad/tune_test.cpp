// The tune format, the embedded tune, and the AdLib player against the
// player's rules: hand-worked register streams for the effects that matter,
// the reference model (tools/tunerender/reference_player.h) for whole songs,
// and the timer interrupt the player lives on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bbsad/data/image.h"
#include "bbsad/data/tune.h"
#include "bbsad/main.h"
#include "bbsad/player/player.h"
#include "common/program_test.h"
#include "machine/opl2.h"
#include "runtime/rtl.h"
#include "tools/tunerender/reference_player.h"

using testing_pc::ProgramTest;
using tuneref::RegWrite;

namespace {

using Writes = std::vector<RegWrite>;

// --- the tables -------------------------------------------------------------

TEST(TuneTables, NoteToFrequencyWord) {
  struct Case {
    uint8_t note;
    uint16_t word;
  };
  const Case cases[] = {
      {0x21, 0x0957}, {0x01, 0x0157}, {0x0C, 0x0287}, {0x1A, 0x0641}, {0x36, 0x0DCA},
      {0x7C, 0x1E87},                                   // block 7, B
      {0x10, 0}, {0x2D, 0}, {0x3F, 0}, {0x80, 0}, {0xFF, 0},  // semitone 0 or 13-15, block 8 and up
  };
  for (const Case& c : cases) EXPECT_EQ(FNumberTable[c.note - 1], c.word) << "note " << std::hex << int(c.note);
  const uint8_t offsets[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  for (int c = 0; c < 9; ++c) EXPECT_EQ(OperatorOffsets[c], offsets[c]);
}

// --- the embedded tune ------------------------------------------------------

const uint8_t* Tune() { return TuneImage + TuneOffset; }

TEST(EmbeddedTune, HeaderTitleOrderListAndTag) {
  const uint8_t* t = Tune();
  EXPECT_EQ(TuneOffset % 16, 0u);
  // One identification line before the tune.
  std::string ident(reinterpret_cast<const char*>(TuneImage), TuneOffset);
  EXPECT_NE(ident.find("\r\n"), std::string::npos);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), 50),
            "ADTUNE NC 03 00 17 3C 0C 00 428F 0000641F        \x1A");
  std::string title(reinterpret_cast<const char*>(t + 0x32), 20);
  EXPECT_EQ(title.find('\0'), 15u);
  EXPECT_EQ(title.substr(15), std::string(5, '\0'));
  const uint8_t order[61] = {0,  1,  2,  3,  2,  3,  5,  21, 5,  6,  11, 12, 11, 12, 9,  8,  9,  10, 4,  18, 13,
                             14, 13, 14, 15, 16, 2,  17, 13, 14, 13, 14, 2,  3,  19, 20, 19, 20, 2,  17, 4,  18,
                             13, 14, 13, 14, 22, 23, 5,  6,  11, 12, 11, 12, 9,  10, 13, 14, 0,  13, 14};
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[0x46 + i], i < 61 ? order[i] : 0) << "position " << i;
  EXPECT_EQ(TuneSize, 0x6446u);
  ASSERT_EQ(TuneImageSize, TuneOffset + TuneSize + 11);
  std::string tag(reinterpret_cast<const char*>(t + TuneSize), 11);
  EXPECT_EQ(tag.front(), '[');
  EXPECT_EQ(tag.back(), ']');
}

TEST(EmbeddedTune, InstrumentSlots) {
  const uint8_t bytes[6][12] = {
      {0x01, 0x0A, 0xF0, 0x77, 0x0C, 0x00, 0x01, 0x00, 0xF6, 0x77, 0x00, 0x00},
      {0x00, 0x00, 0xF1, 0x77, 0x0E, 0x02, 0x00, 0x00, 0xF5, 0x77, 0x00, 0x03},
      {0x01, 0x00, 0xF0, 0x77, 0x0E, 0x02, 0x01, 0x00, 0xF7, 0x77, 0x00, 0x02},
      {0x00, 0x00, 0xF8, 0x77, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x77, 0x00, 0x00},
      {0x02, 0x00, 0xF0, 0x77, 0x0E, 0x02, 0x02, 0x00, 0xF8, 0x77, 0x00, 0x03},
      {0x48, 0x0A, 0xF4, 0x77, 0x0C, 0x03, 0x88, 0x00, 0xF5, 0x77, 0x00, 0x00},
  };
  const int instruments[6] = {1, 3, 4, 5, 6, 7};
  for (int slot = 1; slot <= 12; ++slot) {
    const uint8_t* rec = Tune() + 0x146 + 64 * (slot - 1);
    int k = -1;
    for (int i = 0; i < 6; ++i)
      if (instruments[i] == slot) k = i;
    EXPECT_EQ(rec[20], k >= 0 ? 2 : 0) << "slot " << slot;
    EXPECT_NE(rec[0], 0) << "slot " << slot << " has a name";
    if (k < 0) continue;
    for (int b = 0; b < 12; ++b) EXPECT_EQ(rec[21 + b], bytes[k][b]) << "slot " << slot << " byte " << 21 + b;
  }
}

TEST(EmbeddedTune, PatternsUseOnlyTheirValues) {
  const uint8_t* patterns = Tune() + 0x446;
  std::set<int> instruments, patterns_played;
  for (int i = 0; i < 61; ++i) patterns_played.insert(Tune()[0x46 + i]);
  EXPECT_EQ(*patterns_played.rbegin(), 0x17);  // header field 16
  bool has_speed = false;
  for (int p = 0; p < 24; ++p) {
    for (int r = 0; r < 64; ++r) {
      for (int k = 0; k < 4; ++k) {
        const uint8_t* c = patterns + 1024 * p + 16 * r + 4 * k;
        SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << r << " track " << k);
        if (c[0]) {
          EXPECT_TRUE(c[0] >= 0x15 && c[0] <= 0x36 && (c[0] & 15) >= 1 && (c[0] & 15) <= 12);
        }
        if (c[1]) instruments.insert(c[1]);
        switch (c[2]) {
          case 0: EXPECT_EQ(c[3], 0); break;
          case 4: EXPECT_TRUE(c[3] == 0x78 || c[3] == 0xF8); break;
          case 5: EXPECT_LE(c[3], 14); break;
          case 0xB: EXPECT_EQ(c[3], 4); has_speed = true; break;
          default: ADD_FAILURE() << "effect " << int(c[2]);
        }
      }
    }
  }
  EXPECT_TRUE(has_speed);
  EXPECT_EQ(instruments, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 15}));
  // Number 15 lies past the twelve slots, in pattern 0: no instrument there.
  EXPECT_NE(Tune()[0x146 + 64 * 14 + 20], 2);
}

// --- a tune of our own in the machine's memory ------------------------------

struct Cell {
  uint8_t note = 0, instrument = 0, effect = 0, parameter = 0;
};

// Builds a tune block and gives it to the player as the main routine does.
struct TestTune {
  int tracks = 1;
  std::vector<uint8_t> order = {0};
  int restart = 0;
  uint16_t divisor = 0x428F;
  int instrument_count = 2;
  std::vector<std::array<uint8_t, 64>> instruments;
  std::vector<std::vector<Cell>> patterns;  // 64 rows x tracks each

  TestTune() {
    std::array<uint8_t, 64> one{}, two{};
    one[20] = 2;
    two[20] = 0;  // an empty slot with a full set of bytes
    for (int b = 21; b <= 32; ++b) one[b] = two[b] = uint8_t(0x10 + b);
    instruments = {one, two};
  }
  Cell& at(int pattern, int row, int track = 0) {
    while (int(patterns.size()) <= pattern) patterns.emplace_back(64 * tracks);
    return patterns[pattern][row * tracks + track];
  }
  // The block padded to 64 KiB, as the player may address all of it.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> t(0x10000, 0);
    char header[51];
    int highest = 0;
    for (uint8_t p : order) highest = std::max<int>(highest, p);
    std::snprintf(header, sizeof header, "ADTUNE NC %02X 00 %02X %02X %02X %02X %04X 0000641F", tracks - 1,
                  highest, int(order.size()) - 1, instrument_count, restart, divisor);
    for (int i = 0; i < 49; ++i) t[i] = i < int(std::string(header).size()) ? uint8_t(header[i]) : ' ';
    t[49] = 0x1A;
    for (size_t i = 0; i < order.size(); ++i) t[0x46 + i] = order[i];
    for (size_t i = 0; i < instruments.size(); ++i)
      std::copy(instruments[i].begin(), instruments[i].end(), t.begin() + 0x146 + 64 * i);
    size_t base = 0x146 + 64 * instrument_count;
    for (size_t p = 0; p < patterns.size(); ++p)
      for (size_t i = 0; i < patterns[p].size(); ++i) {
        size_t at = base + p * 256 * tracks + 4 * i;
        if (at + 4 > t.size()) continue;
        const Cell& c = patterns[p][i];
        t[at] = c.note, t[at + 1] = c.instrument, t[at + 2] = c.effect, t[at + 3] = c.parameter;
      }
    return t;
  }
};

// Runs a tune on a fresh machine: StartTune, then `ticks` calls of TuneTick
// with the timer's line masked (so that no tick comes but these), every
// OPL2 write recorded per call, and the song position after each tick.
class PlayerTest : public ::testing::Test {
 protected:
  std::vector<Writes> play(const std::vector<uint8_t>& tune, int ticks) {
    machine::MachineConfig config;
    testing_pc::RecordingHost host;
    machine::Machine m(config, &host);
    std::vector<Writes> calls(1);
    m.opl2().setWriteObserver([&](machine::ns_t, uint8_t reg, uint8_t v) { calls.back().push_back({reg, v}); });
    positions.clear();
    runtime::runProgram(m, [&] {
      Player = PlayerState{};
      machine::FarPtr block = rtl::GetMem(0xFFF0);
      for (uint32_t i = 0; i < 0xFFF0; ++i) m.memory.setRaw(block.linear() + i, tune[i]);
      TuneStart = block;
      ParseTuneHeader();
      Player.skipWaits = 1;
      pc::out(0x21, 0x01);
      StartTune();
      for (int k = 0; k < ticks; ++k) {
        calls.emplace_back();
        TuneTick();
        positions.push_back({Player.orderPos, Player.rowInPattern, Player.tickInRow});
      }
    });
    return calls;
  }
  // The same through the reference model.
  static std::vector<Writes> reference(const std::vector<uint8_t>& tune, int ticks) {
    tuneref::ReferencePlayer ref(tune.data());
    std::vector<Writes> calls{ref.start()};
    for (int k = 0; k < ticks; ++k) calls.push_back(ref.tick());
    return calls;
  }
  struct Position {
    uint8_t order, row, tick;
    bool operator==(const Position&) const = default;
  };
  std::vector<Position> positions;
};

Writes Freq(uint8_t channel, uint16_t word) {
  return {{uint8_t(0xA0 + channel), uint8_t(word)}, {uint8_t(0xB0 + channel), uint8_t(word >> 8)}};
}
Writes KeyOff(uint8_t channel) { return {{uint8_t(0xB0 + channel), 0}}; }
Writes operator+(Writes a, const Writes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Writes kNone;

TEST_F(PlayerTest, StartTuneSilencesAndSetsUpTheChip) {
  TestTune t;
  auto calls = play(t.bytes(), 0);
  Writes expected;
  for (int c = 8; c >= 0; --c) expected.push_back({uint8_t(0xB0 + c), 0});
  expected = expected + Writes{{0xBD, 0xC0}, {0x01, 0x00}, {0x04, 0x00}, {0x08, 0x00}};
  EXPECT_EQ(calls[0], expected);
}

TEST_F(PlayerTest, InstrumentLoadEmptySlotAndInstrumentWithoutNote) {
  TestTune t;
  t.at(0, 0) = {0x21, 1};
  t.at(0, 1) = {0x23, 2};  // slot 2 is empty: the note plays on slot 1's sound
  t.at(0, 2) = {0x00, 1};  // a new sound for the sounding note, no key-on
  auto calls = play(t.bytes(), 12);
  const Writes load = {{0x20, 21 + 0x10}, {0x23, 27 + 0x10}, {0x40, 22 + 0x10}, {0x43, 28 + 0x10},
                       {0x60, 23 + 0x10}, {0x63, 29 + 0x10}, {0x80, 24 + 0x10}, {0x83, 30 + 0x10},
                       {0xC0, 25 + 0x10}, {0xE0, 26 + 0x10}, {0xE3, 32 + 0x10}};
  EXPECT_EQ(calls[1], KeyOff(0) + load + Freq(0, 0x2957));
  EXPECT_EQ(calls[2], kNone);
  EXPECT_EQ(calls[5], KeyOff(0) + Freq(0, 0x2981));
  EXPECT_EQ(calls[9], load);
  EXPECT_EQ(calls, reference(t.bytes(), 12));
}

TEST_F(PlayerTest, NoteOffInTheCellOfANoteWritesItsFrequencyKeyedOff) {
  TestTune t;
  t.at(0, 0) = {0x21, 0, 0xF, 2};
  t.at(0, 1) = {0x00, 0, 0xF3, 0x10};  // the effect's high bits are not read: a bend
  auto calls = play(t.bytes(), 5);
  EXPECT_EQ(calls[1], KeyOff(0) + KeyOff(0) + Freq(0, 0x0957));
  EXPECT_EQ(calls[5], Freq(0, 0x0967));  // still keyed off
}

TEST_F(PlayerTest, TrillAlternatesUntilTheNextNote) {
  TestTune t;
  t.at(0, 0) = {0x21, 0, 0x0, 3};
  t.at(0, 1) = {0x00, 0, 0x0, 0};  // 0 keeps the trill going
  t.at(0, 2) = {0x21};             // a new note stops it
  auto calls = play(t.bytes(), 10);
  EXPECT_EQ(calls[1], KeyOff(0) + Freq(0, 0x295A));
  for (int k = 2; k <= 8; ++k) EXPECT_EQ(calls[k], Freq(0, k % 2 ? 0x295A : 0x2954)) << "tick " << k;
  EXPECT_EQ(calls[9], KeyOff(0) + Freq(0, 0x2957));
  EXPECT_EQ(calls[10], kNone);
}

TEST_F(PlayerTest, BendsAreWrittenOnceAndSlidesCarryIntoTheBlock) {
  TestTune t;
  t.at(0, 0) = {0x21};
  t.at(0, 1) = {0, 0, 0x3, 0x10};
  t.at(0, 2) = {0, 0, 0x4, 0x20};
  t.at(0, 3) = {0x2C, 0, 0x2, 0xFF};  // B in block 2, sliding up
  auto calls = play(t.bytes(), 16);
  EXPECT_EQ(calls[5], Freq(0, 0x2967));
  for (int k : {6, 7, 8}) EXPECT_EQ(calls[k], kNone);
  EXPECT_EQ(calls[9], Freq(0, 0x2947));
  EXPECT_EQ(calls[10], kNone);
  // The written value is curFreq before the tick's slide.
  EXPECT_EQ(calls[13], KeyOff(0) + Freq(0, 0x2A87));
  EXPECT_EQ(calls[14], Freq(0, 0x2B86));
  EXPECT_EQ(calls[15], Freq(0, 0x2C85));  // F-number 0x085 in block 3
  EXPECT_EQ(calls, reference(t.bytes(), 16));
}

TEST_F(PlayerTest, ReturnToThePitchWithAndWithoutEffectA) {
  // With effect A and p = 1 the slide is undone every tick.
  TestTune a;
  a.at(0, 0) = {0x21, 0, 0x2, 0x10};
  a.at(0, 1) = {0, 0, 0xA, 1};
  auto calls = play(a.bytes(), 8);
  EXPECT_EQ(calls[5], Freq(0, 0x2997));
  for (int k = 6; k <= 8; ++k) EXPECT_EQ(calls[k], Freq(0, 0x2957)) << "tick " << k;

  // Without it resetPhase still counts from StartTune, whatever notes come:
  // a note on tick 100 sliding up returns to its pitch after tick 256.
  TestTune b;
  b.order = {0, 1};
  b.at(0, 25) = {0x21, 0, 0x2, 0x01};
  b.at(1, 0) = {0, 0, 0x0, 0};
  calls = play(b.bytes(), 260);
  EXPECT_EQ(calls[256], Freq(0, 0x2957 + 155));
  EXPECT_EQ(calls[257], Freq(0, 0x2957));
  EXPECT_EQ(calls[258], Freq(0, 0x2958));
  EXPECT_EQ(calls, reference(b.bytes(), 260));
}

TEST_F(PlayerTest, CarrierLevelIsWrittenAtOnceOnTheChannelsOperator) {
  TestTune t;
  t.tracks = 4;
  t.at(0, 0, 0) = {0x21, 1, 0x5, 0x0E};  // track 0 plays on channel 3
  t.at(0, 0, 3) = {0x31, 0, 0x5, 0x07};  // track 3 on channel 0
  auto calls = play(t.bytes(), 1);
  ASSERT_GE(calls[1].size(), 14u);
  EXPECT_EQ(calls[1][0], (RegWrite{0xB3, 0}));
  EXPECT_EQ(calls[1][1], (RegWrite{0x28, 21 + 0x10}));  // channel 3's modulator is at 0x08
  EXPECT_EQ(calls[1][12], (RegWrite{0x4B, 0x0E}));
  EXPECT_EQ(calls[1][13], (RegWrite{0xB0, 0}));
  EXPECT_EQ(calls[1][14], (RegWrite{0x43, 0x07}));
  EXPECT_EQ(calls, reference(t.bytes(), 1));
}

TEST_F(PlayerTest, OrderJumpsRestartAndTheSongLoop) {
  TestTune t;
  t.order = {0, 1, 2};
  t.restart = 1;
  t.at(0, 2) = {0, 0, 0xC, 2};  // after row 2: position 2
  t.at(1, 0) = {0, 0, 0xF, 1};  // after row 0: the next position
  t.at(2, 1) = {0, 0, 0xF, 0};  // after row 1: the restart position
  t.at(2, 3) = {0, 0, 0xF, 3};  // F3 does nothing
  auto calls = play(t.bytes(), 4 * 8);
  // The position after each row.
  const Position after[8] = {{0, 1, 1}, {0, 2, 1}, {2, 0, 1}, {2, 1, 1}, {1, 0, 1}, {2, 0, 1}, {2, 1, 1}, {1, 0, 1}};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(positions[4 * r], after[r]) << "row " << r;
  EXPECT_EQ(calls, reference(t.bytes(), 4 * 8));
  // And without jumps the last position is followed by the restart position.
  TestTune s;
  s.order = {0, 1};
  s.restart = 1;
  s.at(1, 63) = {};
  play(s.bytes(), 4 * 64 * 2 + 1);
  EXPECT_EQ(positions[4 * 64 - 1], (Position{1, 0, 0}));
  EXPECT_EQ(positions[4 * 128 - 1], (Position{1, 0, 0}));
}

TEST_F(PlayerTest, MoreThanNineTracksPlayTheFirstNine) {
  TestTune t;
  t.tracks = 11;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 11; ++k) t.at(0, r, k) = {uint8_t(0x21 + k % 12), uint8_t(k == 0 ? 1 : 0)};
  auto calls = play(t.bytes(), 12);
  EXPECT_EQ(Player.channelCount, 9);
  EXPECT_EQ(Player.extraRowBytes, 8);
  std::set<int> keyed;
  for (const RegWrite& w : calls[1])
    if ((w.reg & 0xF0) == 0xB0 && (w.value & 0x20)) keyed.insert(w.reg & 0x0F);
  EXPECT_EQ(keyed.size(), 9u);
  // Track 0 (with the instrument) drives channel 8, whose modulator is 0x12.
  EXPECT_EQ(calls[1][1], (RegWrite{0x32, 21 + 0x10}));
  EXPECT_EQ(calls, reference(t.bytes(), 12));
}

TEST_F(PlayerTest, EmbeddedTuneAgainstTheReferenceForAWholePass) {
  std::vector<uint8_t> tune(0x10000, 0);
  std::copy(Tune(), Tune() + TuneSize, tune.begin());
  auto calls = play(tune, 15616 + 4);
  size_t writes = 0;
  for (const Writes& w : calls) writes += w.size();
  EXPECT_GT(writes, 40000u);  // the song plays: about a note a row
  EXPECT_EQ(calls, reference(tune, 15616 + 4));
  // One pass is 15616 ticks: the song is back at its start then, and only then.
  for (size_t k = 0; k + 1 < 15616; ++k)
    ASSERT_NE(positions[k], (Position{0, 0, 0})) << "tick " << k;
  EXPECT_EQ(positions[15615], (Position{0, 0, 0}));
}

// --- the player on the timer interrupt --------------------------------------

class TuneTimer : public ProgramTest {};

TEST_F(TuneTimer, PlaysOnTheTimerInterruptAndStopsCleanly) {
  struct Seen {
    machine::ns_t at;
    bool interrupts;
    uint8_t mask;
  };
  std::vector<Seen> seen;
  pc().opl2().setWriteObserver([&](machine::ns_t at, uint8_t, uint8_t) {
    seen.push_back({at, pc().interruptsEnabled(), pc().pic.readMask()});
  });
  uint32_t ticks_before = 0, ticks_during = 0, ticks_after = 0;
  machine::FarPtr bios_timer, during, after;
  uint8_t order_after_1s = 0, row_after_1s = 0, tick_after_1s = 0;
  size_t writes_of_start = 0;
  run([&] {
    auto biosTicks = [] { return uint32_t(pc::peekw(0x40, 0x6C)) | uint32_t(pc::peekw(0x40, 0x6E)) << 16; };
    LoadImage();
    Player = PlayerState{};
    rtl::Delay(200);
    bios_timer = pc().vector(8);
    ticks_before = biosTicks();
    pc::out(0x43, 0x36);  // some other rate before: StopTune still leaves 65536
    pc::out(0x40, 0x00);
    pc::out(0x40, 0x10);
    ParseTuneHeader();
    StartTune();
    writes_of_start = seen.size();
    during = pc().vector(8);
    EXPECT_EQ(pc().pit.divisor(), 0x428Fu);
    rtl::Delay(1010);
    order_after_1s = Player.orderPos, row_after_1s = Player.rowInPattern, tick_after_1s = Player.tickInRow;
    ticks_during = biosTicks();
    StopTune();
    after = pc().vector(8);
    rtl::Delay(200);
    ticks_after = biosTicks();
  });
  pc().opl2().setWriteObserver(nullptr);
  EXPECT_EQ(during, pc().codePointer(TuneTick));
  EXPECT_EQ(after, bios_timer);
  EXPECT_EQ(pc().pit.divisor(), 65536u);
  // 1.01 s at 70.03 ticks a second: 70 ticks, 18 rows and 2 ticks.
  EXPECT_EQ(order_after_1s, 0);
  EXPECT_EQ(row_after_1s, 18);
  EXPECT_EQ(tick_after_1s, 2);
  // The time of day stands still while the tune plays and goes on after.
  EXPECT_EQ(ticks_during, ticks_before);
  EXPECT_GE(ticks_after, ticks_during + 3);
  // Every write of a tick is made with interrupts off and all lines masked.
  ASSERT_GT(seen.size(), writes_of_start + 100);
  for (size_t i = writes_of_start; i < seen.size(); ++i) {
    ASSERT_FALSE(seen[i].interrupts) << "write " << i;
    ASSERT_EQ(seen[i].mask, 0xFF) << "write " << i;
  }
  // The bus wait after a data write ends when the timer's high byte moves,
  // every 128 input clocks (107 us): once in step, each write takes that.
  std::vector<machine::ns_t> gaps;
  for (size_t i = writes_of_start + 1; i < seen.size(); ++i)
    if (seen[i].at - seen[i - 1].at < 1'000'000) gaps.push_back(seen[i].at - seen[i - 1].at);
  ASSERT_GT(gaps.size(), 100u);
  std::sort(gaps.begin(), gaps.end());
  EXPECT_GT(gaps[gaps.size() / 2], 100'000u);
  EXPECT_LT(gaps[gaps.size() / 2], 115'000u);
  EXPECT_LT(gaps.back(), 125'000u);
  // StopTune keys every channel off with its carrier at full attenuation.
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(pc().opl2().reg(uint8_t(0xB0 + c)) & 0x20, 0) << "channel " << c;
    EXPECT_EQ(pc().opl2().reg(uint8_t(0x43 + OperatorOffsets[c])), 0xFF) << "channel " << c;
  }
}

}  // namespace

// The header is read by the main routine's field reader.
class TuneHeader : public ProgramTest {};

TEST_F(TuneHeader, FieldsAsTheMainRoutineReadsThem) {
  std::vector<uint16_t> values;
  run([&] {
    machine::FarPtr text = rtl::GetMem(16);
    const char* s = "3C428F0a:G";
    for (int i = 0; i < 10; ++i) pc::poke(text, uint16_t(i), uint8_t(s[i]));
    values.push_back(ReadHexField(text, 2));
    values.push_back(ReadHexField({text.seg, 2}, 4));
    values.push_back(ReadHexField({text.seg, 6}, 2));  // "0a": 'a' counts as 97 - 55
    values.push_back(ReadHexField({text.seg, 8}, 2));  // ':' is above '9': 58 - 55 = 3; 'G' is 16
    LoadImage();
    Player = PlayerState{};
    ParseTuneHeader();
  });
  EXPECT_EQ(values, (std::vector<uint16_t>{0x3C, 0x428F, 42, 3 * 16 + 16}));
  EXPECT_EQ(Player.trackCount, 4);
  EXPECT_EQ(Player.orderCount, 61);
  EXPECT_EQ(Player.restartPos, 0);
  EXPECT_EQ(Player.timerDivisor, 0x428F);
  EXPECT_EQ(Player.orderList, (machine::FarPtr{TuneStart.seg, 0x46}));
  EXPECT_EQ(Player.patternData, (machine::FarPtr{TuneStart.seg, 0x446}));
  EXPECT_EQ(Player.orderPos, 0);
  EXPECT_EQ(Player.skipWaits, 0);
  EXPECT_EQ(Player.speed, 4);
}

TEST_F(TuneHeader, UnreadFieldsChangeNothing) {
  TestTune t;
  t.at(0, 0) = {0x21, 1};
  std::vector<uint8_t> a = t.bytes(), b = a;
  for (int at : {7, 8, 13, 14, 16, 17, 33, 34, 35, 36, 37, 38, 39, 40}) b[at] = 'Z';
  std::vector<std::vector<int>> settings;
  run([&] {
    for (const auto* tune : {&a, &b}) {
      machine::FarPtr block = rtl::GetMem(0x200);
      for (int i = 0; i < 0x200; ++i) pc::poke(block, uint16_t(i), (*tune)[i]);
      TuneStart = block;
      Player = PlayerState{};
      ParseTuneHeader();
      settings.push_back({Player.trackCount, Player.orderCount, Player.patternData.ofs - block.ofs,
                          Player.restartPos, Player.timerDivisor});
    }
  });
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0], settings[1]);
  EXPECT_EQ(settings[0], (std::vector<int>{1, 1, 0x146 + 64 * 2, 0, 0x428F}));
}
