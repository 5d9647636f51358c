// s3mbuild: the song source, the synthesis and the module writer, checked
// through libopenmpt, the player the sound kit uses; and the command's way
// out of a faulty song.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "s3m_writer.h"
#include "song.h"
#include "synth.h"
#include "tests/common/scratch_dir.h"

namespace {

// Reads the whole file byte for byte; binary mode keeps line endings untouched. A file that cannot
// be opened gives an empty vector rather than an error, so a caller sees that only in its own
// comparison.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes song text through the full chain: parse, synthesise, write. Samples are pushed in the
// order of song.instruments, because writeModule gets the two lists side by side. A fault in the
// text leaves as an exception and fails the calling test.
std::vector<uint8_t> Build(const std::string& text) {
  s3m::Song song = s3m::parseSong({{"test.txt", text}});
  std::vector<s3m::Sample> samples;
  for (const auto& ins : song.instruments) samples.push_back(s3m::synthesise(ins));
  return s3m::writeModule(song, samples);
}

// Shared start of the test songs. It orders p0 but does not define it, so each test has to append
// a pattern of that name. saw is declared before hit, which makes them instruments 1 and 2 in the
// module.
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

// --- Song source -----------------------------------------------------------

TEST(SongSource, WrittenNotesReachTheModuleAsWritten) {
  const std::vector<uint8_t> bytes = Build(std::string(kHeader) + R"(
pattern p0
00 | C-5 saw v40 ... | A-4 hit ... ...
16 | ^^^ .. ... ... | --- .. v20 D04
63 | G#6 saw ... A08
end
)");
  // libopenmpt writes its loading complaints to this stream, so an empty log means that it took
  // the module without a warning.
  std::ostringstream log;
  openmpt::module mod(bytes, log);
  EXPECT_EQ(log.str(), "");
  using M = openmpt::module;
  // Reads one raw field of a cell in pattern 0, the only pattern of this song.
  auto cell = [&](int row, int ch, int what) { return mod.get_pattern_row_channel_command(0, row, ch, what); };
  // libopenmpt counts notes from 1 = C-0, and shows the octave the song source writes.
  EXPECT_EQ(cell(0, 0, M::command_note), 1 + 5 * 12);
  EXPECT_EQ(cell(0, 0, M::command_instrument), 1);
  EXPECT_EQ(cell(0, 0, M::command_volume), 40);
  // A is nine semitones above C, so A-4 is 1 + 48 + 9 = 58.
  EXPECT_EQ(cell(0, 1, M::command_note), 1 + 4 * 12 + 9);
  EXPECT_EQ(cell(0, 1, M::command_instrument), 2);
  // Cuts and effect letters are compared as formatted text, which avoids relying on the library's
  // internal numbers for them.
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
  // Half a second of mono output, 22050 frames.
  std::vector<float> mono(size_t(rate) / 2);
  mod.read(rate, mono.size(), mono.data());
  int crossings = 0;
  // Counts rising zero crossings, one for each cycle of the saw. The first tenth of a second is
  // left out so that the start of the note does not disturb the count.
  for (size_t i = size_t(rate) / 10 + 1; i < mono.size(); ++i) crossings += mono[i - 1] < 0 && mono[i] >= 0;
  // The counted stretch is 17640 frames, or 0.4 s, so 220 Hz gives 88 crossings. One crossing more
  // or less shifts the result by 2.5 Hz, which the tolerance of 3 allows.
  const double hz = crossings / (double(mono.size() - size_t(rate) / 10) / rate);
  EXPECT_NEAR(hz, 220.0, 3.0);
}

TEST(SongSource, FaultsNameTheirPlace) {
  struct Case {
    std::string text;
    const char* says;
  };
  // Each text holds one fault, and the expected message carries the file name given to parseSong
  // and a line counted from 1. Faults about the song as a whole are matched without a line.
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
      // Reached only when parseSong accepts the faulty text; without this the case would pass
      // silently.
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
    // loop_end is one past the last looped frame, so this measures only steps within the loop.
    for (uint32_t i = s.loop_start + 1; i < s.loop_end; ++i)
      largest_step = std::max(largest_step, std::abs(s.frames[i] - s.frames[i - 1]));
    // Playback jumps from frame loop_end - 1 back to loop_start; this is the size of that jump.
    const int seam = std::abs(s.frames[s.loop_start] - s.frames[s.loop_end - 1]);
    // The margin is an eighth plus 2: with a largest step of 80 the seam may reach 92.
    EXPECT_LE(seam, largest_step + largest_step / 8 + 2) << ins.name;
  }
  // Keeps the test from passing with nothing checked if the samples stop being marked as looped.
  EXPECT_GE(looped, 3);
}

TEST(Synthesis, SameParametersGiveTheSameBytes) {
  s3m::Song song = s3m::loadSong(SONG_DIR);
  std::vector<s3m::Sample> a, b;
  // Each instrument is synthesised twice in a row, so state carried over from one call to the
  // next, such as a running noise generator, would make the two lists differ.
  for (const auto& ins : song.instruments) a.push_back(s3m::synthesise(ins)), b.push_back(s3m::synthesise(ins));
  EXPECT_EQ(s3m::writeModule(song, a), s3m::writeModule(song, b));
}

// --- The tool ------------------------------------------------------------------

TEST(S3mbuildCommand, AFaultySongLeavesTheOutputAsItWas) {
  testing_pc::ScratchDir scratch;
  const std::filesystem::path& dir = scratch.path();
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // command reads it.
  std::ofstream(dir / "song.txt") << "channel a pan 3\norder nowhere\n";
  // A recognisable old content: truncating or rewriting the output before the song is checked
  // would destroy it.
  std::ofstream(dir / "out.s3m") << "old";
  const std::string cmd = std::string(S3MBUILD_PATH) + " " + (dir / "song.txt").string() + " " +
                          (dir / "out.s3m").string() + " 2>" + (dir / "err.txt").string();
  // std::system returns a wait status, from which the exit code has to be extracted.
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1);
  std::ifstream err(dir / "err.txt");
  std::string line;
  std::getline(err, line);
  EXPECT_NE(line.find("song.txt:2: order names unknown pattern \"nowhere\""), std::string::npos) << line;
  const std::vector<uint8_t> out = ReadFile((dir / "out.s3m").string());
  EXPECT_EQ(std::string(out.begin(), out.end()), "old");
}

}  // namespace
