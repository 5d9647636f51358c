// The --opl capture read back by an independent DRO 2.0 player (AdPlug's),
// which must replay every register write at its millisecond.
#include <gtest/gtest.h>

#include <adplug/dro2.h>
#include <adplug/fprovide.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/dro.h"

namespace {

using machine::ns_t;

struct Timed {
  uint64_t ms;
  int reg, value;
  bool operator==(const Timed&) const = default;
};

// An OPL that only notes what it is told, with the player's time.
class RecordingOpl : public Copl {
 public:
  void write(int reg, int val) override { writes.push_back({now_ms, reg, val}); }
  void init() override {}
  uint64_t now_ms = 0;
  std::vector<Timed> writes;
};

TEST(DroCapture, AnotherPlayerReplaysEveryWriteAtItsMillisecond) {
  struct W {
    ns_t at_ns;
    uint8_t reg, value;
  };
  const std::vector<W> in = {
      {0, 0x01, 0x00},            {1'200'000, 0xB0, 0x00},   {1'900'000, 0x20, 0x21},  // same ms twice
      {2'000'001, 0xA0, 0x57},    {2'000'002, 0x06, 0x99},   // 0x06 is no register: left out
      {302'500'000, 0xB0, 0x31},  // 300 ms later: a long and a short delay
      {70'302'400'000, 0xB0, 0x11},  // 70 s later: more than one long delay
      {70'302'400'500, 0xF5, 0x03}, {70'302'400'900, 0xBD, 0xC0},
  };
  host::DroCapture capture;
  for (const W& w : in) capture.write(w.at_ns, w.reg, w.value);
  EXPECT_EQ(capture.writes(), in.size() - 1);
  const ns_t end_ns = 70'305'000'000;
  std::string path = testing::TempDir() + "capture.dro";
  std::string error;
  ASSERT_TRUE(capture.save(path, end_ns, error)) << error;

  RecordingOpl opl;
  Cdro2Player player(&opl);
  CProvider_Filesystem files;
  ASSERT_TRUE(player.load(path, files));
  player.rewind(0);
  opl.writes.clear();  // what rewind itself resets
  // Each update plays the writes up to the next delay and returns it.
  for (int guard = 0; guard < 100000 && player.update(); ++guard)
    opl.now_ms += uint64_t(1000.0 / player.getrefresh() + 0.5);

  std::vector<Timed> expected;
  for (const W& w : in)
    if (w.reg != 0x06) expected.push_back({w.at_ns / 1'000'000, w.reg, w.value});
  EXPECT_EQ(opl.writes, expected);

  // The header's length is the run's.
  std::vector<uint8_t> bytes = capture.bytes(end_ns);
  ASSERT_GE(bytes.size(), 0x1Au);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "DBRAWOPL");
  uint32_t ms = bytes[0x10] | bytes[0x11] << 8 | bytes[0x12] << 16 | uint32_t(bytes[0x13]) << 24;
  EXPECT_EQ(ms, end_ns / 1'000'000);
  EXPECT_EQ(bytes[0x14], 0);  // OPL2
  std::remove(path.c_str());
}

TEST(DroCapture, AnUnwritableFileIsAnErrorOfOneLine) {
  host::DroCapture capture;
  capture.write(0, 0xB0, 0);
  std::string error;
  EXPECT_FALSE(capture.save("/nonexistent-dir/x.dro", 1000, error));
  EXPECT_EQ(error, "cannot write /nonexistent-dir/x.dro");
}

}  // namespace
