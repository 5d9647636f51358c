// s3mbuild (song source, synthesis, module writer) and the module it builds
// for the intro, checked through libopenmpt, the player the sound kit uses.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "s3m_writer.h"
#include "song.h"
#include "soundkit/soundkit.h"
#include "synth.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Build(const std::string& text) {
  s3m::Song song = s3m::parseSong({{"test.txt", text}});
  std::vector<s3m::Sample> samples;
  for (const auto& ins : song.instruments) samples.push_back(s3m::synthesise(ins));
  return s3m::writeModule(song, samples);
}

const char* kHeader = R"(
title "Test"
speed 6
tempo 125
channel a pan 2
channel b pan 13
order p0
instrument saw "Saw"
  rate_hz 22050 root C-5 length_ms 400 loop_ms 200
  layer saw
end
instrument hit "Hit"
  rate_hz 22050 length_ms 100
  layer noise decay_ms 90
end
)";

// --- The intro's module ----------------------------------------------------

class IntroModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bytes_ = ReadFile(MODULE_PATH); }
  static std::vector<uint8_t> bytes_;
};
std::vector<uint8_t> IntroModule::bytes_;

TEST_F(IntroModule, LoadsWithoutAWordFromTheDecoder) {
  std::ostringstream log;
  openmpt::module mod(bytes_, log);
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(mod.get_metadata("type"), "s3m");
  // Two to three minutes before it loops, on at least six channels.
  EXPECT_GE(mod.get_duration_seconds(), 120.0);
  EXPECT_LE(mod.get_duration_seconds(), 180.0);
  EXPECT_GE(mod.get_num_channels(), 6);
  // The kit's own check takes it too.
  std::string why;
  EXPECT_TRUE(soundkit::S3mPlayer.check(bytes_, "moduul.s3m", why)) << why;
}

TEST_F(IntroModule, HasDrumsBassLeadAndPads) {
  std::ostringstream log;
  openmpt::module mod(bytes_, log);
  std::string names;
  for (const std::string& n : mod.get_sample_names()) names += n + ";";
  for (const char* part : {"Kick", "Snare", "hat", "bass", "lead", "pad"})
    EXPECT_NE(names.find(part), std::string::npos) << part << " in " << names;
}

// Played once through and round its loop, the tune neither clips nor falls
// silent once the beat is in, and the loop joins back to the start.
TEST_F(IntroModule, PlaysAtAHealthyLevelAndLoops) {
  std::ostringstream log;
  openmpt::module mod(bytes_, log);
  const double length_s = mod.get_duration_seconds();
  mod.set_repeat_count(-1);
  const int rate = 22050;
  std::vector<int16_t> buf(2 * size_t(rate));
  int32_t peak = 0;
  int quiet_seconds_after_intro = 0;
  for (int second = 0; second < int(length_s) + 10; ++second) {
    ASSERT_EQ(mod.read_interleaved_stereo(rate, size_t(rate), buf.data()), size_t(rate)) << second;
    double sum = 0;
    for (int16_t v : buf) {
      peak = std::max<int32_t>(peak, std::abs(int32_t(v)));
      sum += double(v) * v;
    }
    const double rms = std::sqrt(sum / double(buf.size()));
    if (second >= 20 && second < int(length_s) - 2 && rms < 1000) ++quiet_seconds_after_intro;
  }
  EXPECT_LT(peak, 32000);
  EXPECT_GT(peak, 16000);
  EXPECT_EQ(quiet_seconds_after_intro, 0);
  EXPECT_LE(mod.get_current_order(), 2);  // ten seconds past the end: back near the start
}

// A looped instrument sounds until its channel plays something else or a
// note-off: none may drone on through a whole pattern that leaves its
// channel alone, on the first pass or round the loop.
TEST(IntroSong, NoLoopedNoteIsLeftHangingThroughAPattern) {
  s3m::Song song = s3m::loadSong(SONG_DIR);
  std::vector<bool> looped;
  for (const auto& ins : song.instruments) looped.push_back(s3m::synthesise(ins).looped);
  const size_t channels = song.channels.size();
  std::vector<int> holding(channels, 0);  // instrument sounding on the channel, 0 none
  for (size_t pass = 0; pass < 2; ++pass)
    for (size_t o = 0; o < song.order.size(); ++o) {
      const s3m::Pattern& p = song.patterns[song.order[o]];
      for (size_t ch = 0; ch < channels; ++ch) {
        bool touched = false;
        for (const auto& row : p.rows) {
          const s3m::Cell& c = row[ch];
          if (c.note == s3m::kNoteOff) holding[ch] = 0, touched = true;
          else if (c.note != s3m::kNoteNone) holding[ch] = c.instrument ? c.instrument : holding[ch], touched = true;
          else if (c.command == 'D' - 'A' + 1 || c.volume >= 0) touched = true;  // faded or set by hand
        }
        if (!touched && holding[ch] && looped[size_t(holding[ch] - 1)])
          ADD_FAILURE() << song.channels[ch].name << " holds " << song.instruments[size_t(holding[ch] - 1)].name
                        << " through pattern " << p.name << " (order " << o << ", pass " << pass + 1 << ")";
      }
    }
}

// --- Song source -----------------------------------------------------------

TEST(SongSource, WrittenNotesReachTheModuleAsWritten) {
  const std::vector<uint8_t> bytes = Build(std::string(kHeader) + R"(
pattern p0
00 | C-5 saw v40 ... | A-4 hit ... ...
16 | ^^^ .. ... ... | --- .. v20 D04
63 | G#6 saw ... A08
end
)");
  std::ostringstream log;
  openmpt::module mod(bytes, log);
  EXPECT_EQ(log.str(), "");
  using M = openmpt::module;
  auto cell = [&](int row, int ch, int what) { return mod.get_pattern_row_channel_command(0, row, ch, what); };
  // libopenmpt counts notes from 1 = C-0, and shows the octave the song source writes.
  EXPECT_EQ(cell(0, 0, M::command_note), 1 + 5 * 12);
  EXPECT_EQ(cell(0, 0, M::command_instrument), 1);
  EXPECT_EQ(cell(0, 0, M::command_volume), 40);
  EXPECT_EQ(cell(0, 1, M::command_note), 1 + 4 * 12 + 9);
  EXPECT_EQ(cell(0, 1, M::command_instrument), 2);
  EXPECT_EQ(mod.format_pattern_row_channel_command(0, 16, 0, M::command_note), "^^^");
  EXPECT_EQ(cell(16, 1, M::command_volume), 20);
  EXPECT_EQ(mod.format_pattern_row_channel_command(0, 16, 1, M::command_effect), "D");
  EXPECT_EQ(cell(16, 1, M::command_parameter), 0x04);
  EXPECT_EQ(cell(63, 0, M::command_note), 1 + 6 * 12 + 8);
  EXPECT_EQ(cell(63, 0, M::command_parameter), 0x08);
  EXPECT_EQ(mod.get_num_channels(), 2);
}

// A written A-4 sounds at 220 Hz (C-5 is middle C), through the sample's
// C-5 rate and the module's note numbering together.
TEST(SongSource, NotesSoundAtTheirTruePitch) {
  const std::vector<uint8_t> bytes = Build(std::string(kHeader) + R"(
pattern p0
00 | A-4 saw v64 ...
end
)");
  std::ostringstream log;
  openmpt::module mod(bytes, log);
  const int rate = 44100;
  std::vector<float> mono(size_t(rate) / 2);
  mod.read(rate, mono.size(), mono.data());
  int crossings = 0;
  for (size_t i = size_t(rate) / 10 + 1; i < mono.size(); ++i) crossings += mono[i - 1] < 0 && mono[i] >= 0;
  const double hz = crossings / (double(mono.size() - size_t(rate) / 10) / rate);
  EXPECT_NEAR(hz, 220.0, 3.0);
}

TEST(SongSource, FaultsNameTheirPlace) {
  struct Case {
    std::string text;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"speed 0\n", "test.txt:1: speed 0 is out of range 1-255"},
      {"banana 3\n", "test.txt:1: unknown directive \"banana\""},
      {"channel a pan 3\npattern p\n00 | C-5 v99\nend\n", "test.txt:3: volume 99 is out of range 0-64"},
      {"channel a pan 3\npattern p\n00 | C-5 @x\nend\n", "test.txt:3: cannot read \"@x\""},
      {"channel a pan 3\npattern p\n05 | C-5\n03 | C-5\nend\n", "test.txt:4: row 03 does not come after row 5"},
      {"channel a pan 3\npattern p\n00 | C-5 | C-5\nend\n", "test.txt:3: more cells than the 1 channels"},
      {"channel a pan 3\npattern p\n00 | C-5 nobody\nend\norder p\n", "test.txt:3: unknown instrument \"nobody\""},
      {"channel a pan 3\norder q\n", "test.txt:2: order names unknown pattern \"q\""},
      {"channel a pan 3\npattern p\n00 | C-5\n", "missing \"end\" of pattern p"},
      {"instrument x \"X\"\n  layer sine\nend\n", "no channel defined"},
  };
  for (const Case& c : cases) {
    try {
      s3m::parseSong({{"test.txt", c.text}});
      ADD_FAILURE() << "no fault found in: " << c.text;
    } catch (const s3m::SongError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what() << " for: " << c.text;
    }
  }
}

// --- Synthesis ---------------------------------------------------------------

// Every looped sample of the intro's instruments joins its loop without a
// click: the step across the seam is no bigger than the steps inside it.
TEST(Synthesis, LoopsJoinWithoutAClick) {
  s3m::Song song = s3m::loadSong(SONG_DIR);
  int looped = 0;
  for (const auto& ins : song.instruments) {
    s3m::Sample s = s3m::synthesise(ins);
    if (!s.looped) continue;
    ++looped;
    int largest_step = 0;
    for (uint32_t i = s.loop_start + 1; i < s.loop_end; ++i)
      largest_step = std::max(largest_step, std::abs(s.frames[i] - s.frames[i - 1]));
    const int seam = std::abs(s.frames[s.loop_start] - s.frames[s.loop_end - 1]);
    EXPECT_LE(seam, largest_step + largest_step / 8 + 2) << ins.name;
  }
  EXPECT_GE(looped, 3);
}

TEST(Synthesis, SameParametersGiveTheSameBytes) {
  s3m::Song song = s3m::loadSong(SONG_DIR);
  std::vector<s3m::Sample> a, b;
  for (const auto& ins : song.instruments) a.push_back(s3m::synthesise(ins)), b.push_back(s3m::synthesise(ins));
  EXPECT_EQ(s3m::writeModule(song, a), s3m::writeModule(song, b));
}

// --- The tool ------------------------------------------------------------------

TEST(Tool, AFaultySongLeavesTheOutputAsItWas) {
  const std::filesystem::path dir = std::filesystem::path(SCRATCH_DIR) / "tool";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "song.txt") << "channel a pan 3\norder nowhere\n";
  std::ofstream(dir / "out.s3m") << "old";
  const std::string cmd = std::string(S3MBUILD_PATH) + " " + (dir / "song.txt").string() + " " +
                          (dir / "out.s3m").string() + " 2>" + (dir / "err.txt").string();
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
  std::ifstream err(dir / "err.txt");
  std::string line;
  std::getline(err, line);
  EXPECT_NE(line.find("song.txt:2: order names unknown pattern \"nowhere\""), std::string::npos) << line;
  const std::vector<uint8_t> out = ReadFile((dir / "out.s3m").string());
  EXPECT_EQ(std::string(out.begin(), out.end()), "old");
}

}  // namespace
