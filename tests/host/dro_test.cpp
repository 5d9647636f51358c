// The --opl capture read back by an independent DRO 2.0 player (AdPlug's),
// which must replay every register write at its millisecond.
#include <gtest/gtest.h>

#include <adplug/dro2.h>
#include <adplug/fprovide.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/dro.h"
#include "tests/common/scratch_dir.h"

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
  testing_pc::ScratchDir scratch;
  const std::string path = (scratch / "capture.dro").string();
  host::DroCapture capture(path);
  std::string error;
  ASSERT_TRUE(capture.open(error)) << error;
  for (const W& w : in) capture.write(w.at_ns, w.reg, w.value);
  EXPECT_EQ(capture.writes(), in.size() - 1);
  EXPECT_FALSE(std::ifstream(path)) << "named before it is complete";
  const ns_t end_ns = 70'305'000'000;
  ASSERT_TRUE(capture.finish(end_ns, error)) << error;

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

  // The header's length is the run's, and its count of pairs is what the
  // file holds after the header and the code table.
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 0x1Au);
  auto le32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24; };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "DBRAWOPL");
  EXPECT_EQ(le32(0x10), end_ns / 1'000'000);
  EXPECT_EQ(bytes[0x14], 0);  // OPL2
  EXPECT_EQ(0x1A + bytes[0x19] + 2 * size_t(le32(0x0C)), bytes.size());
}

TEST(DroCapture, AMissingFolderOrAPipeIsRefusedBeforeTheRun) {
  std::string error;
  EXPECT_FALSE(host::DroCapture("/nonexistent-dir/x.dro").open(error));
  EXPECT_EQ(error, "cannot write /nonexistent-dir/x.dro: No such file or directory");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string pipe_path = "/dev/fd/" + std::to_string(fds[1]);
  EXPECT_FALSE(host::DroCapture(pipe_path).open(error));
  EXPECT_EQ(error, "cannot write " + pipe_path + ": a DRO capture needs a seekable file, not a pipe");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
