// The intro's module (moduul.s3m, built by s3mbuild from assets/intro/music)
// through libopenmpt, the player the sound kit uses, and the sound kit's own
// check; and its song source, read by s3mbuild's library.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "song.h"
#include "soundkit/soundkit.h"
#include "synth.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

}  // namespace
