// Outputs observe the run and never steer it: for the same program, keys and
// machine options, every combination of outputs (whatever their files are
// called), headless or in a window, sees the same frames, the same samples,
// the same machine events, the same text screen and the same OPL2 stream,
// and leaves the same MIDAS.CFG.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

namespace fs = std::filesystem;

namespace {

using testing_pc::slurp;

// A folder of the run's own, holding the module the intro reads.
class Scratch {
 public:
  Scratch() { fs::copy_file(fs::path(RUN_DIR) / "moduul.s3m", dir() / "moduul.s3m"); }
  const fs::path& dir() const { return scratch_.path(); }
  // Runs the program here; the exit code.
  int run(const char* program, const std::string& args, const std::string& env = "") const {
    return testing_pc::runIn(dir(), env + " '" + program + "' " + args + " >stdout.txt 2>stderr.txt");
  }
  std::string file(const std::string& name) const { return slurp(dir() / name); }

 private:
  testing_pc::ScratchDir scratch_;
};

// The machine's own events: what the host adds about itself (a seek's end,
// its requests to stop) left out.
std::string machineEvents(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find("\"event\":\"seek-end\"") == std::string::npos) out += line + "\n";
  return out;
}

// The WAV's samples: what follows its "data" chunk header.
std::string wavSamples(const std::string& wav) {
  const size_t at = wav.find("data");
  return at == std::string::npos ? std::string() : wav.substr(at + 8);
}

struct Outputs {
  const char* what;
  std::string args;  // besides --frame-hashes
};

// What one run saw, for each output it was given.
struct Seen {
  std::string hashes, samples, log, text, dro, settings;
};

Seen runWith(const char* program, const std::string& keys, const Outputs& o, const std::string& extra = "",
             const std::string& env = "") {
  Scratch s;
  const int code = s.run(program, keys + " --frame-hashes hashes.txt " + o.args + " " + extra, env);
  EXPECT_EQ(code, 0) << o.what << ": " << s.file("stderr.txt");
  Seen seen;
  seen.hashes = s.file("hashes.txt");
  seen.settings = s.file("MIDAS.CFG");
  for (const auto& entry : fs::directory_iterator(s.dir())) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    if (ext == ".wav") seen.samples = wavSamples(s.file(name));
    if (ext == ".log") seen.log = machineEvents(s.file(name));
    if (ext == ".txt" && name != "hashes.txt" && name != "stdout.txt" && name != "stderr.txt") seen.text = s.file(name);
    if (ext == ".dro") seen.dro = s.file(name);
  }
  return seen;
}

// Every pair of runs agrees on what both of them wrote out.
void expectTheSameRun(const std::vector<Outputs>& combos, const std::vector<Seen>& seen) {
  ASSERT_FALSE(seen[0].hashes.empty());
  for (size_t i = 1; i < seen.size(); ++i) {
    const char* what = combos[i].what;
    EXPECT_TRUE(seen[i].hashes == seen[0].hashes) << what << ": the frames differ";
    EXPECT_EQ(seen[i].settings, seen[0].settings) << what;
    for (size_t j = 0; j < i; ++j) {
      auto same = [&](const std::string Seen::*field, const char* name) {
        if ((seen[i].*field).empty() || (seen[j].*field).empty()) return;
        EXPECT_TRUE(seen[i].*field == seen[j].*field) << combos[i].what << " and " << combos[j].what << ": " << name;
      };
      same(&Seen::samples, "the samples differ");
      same(&Seen::log, "the machine events differ");
      same(&Seen::text, "the text screens differ");
      same(&Seen::dro, "the OPL2 streams differ");
    }
  }
}

const std::vector<Outputs> kCombos = {
    {"nothing else", ""},
    {"a WAV", "--wav x.wav"},
    {"a WAV of another name", "--wav 'a longer name for the sound.wav'"},
    {"the log", "--log run.log"},
    {"the text", "--text screen.txt"},
    {"the OPL2 capture", "--opl tune.dro"},
    {"everything", "--wav all.wav --log all.log --text all.txt --opl all.dro"},
};

TEST(Observe, EveryOutputSeesTheSameIntro) {
  std::vector<Seen> seen;
  for (const Outputs& o : kCombos) seen.push_back(runWith(INTRO_PATH, "--headless --keys 0.5:enter", o));
  expectTheSameRun(kCombos, seen);
  EXPECT_NE(seen[0].settings.find("device Sound Blaster 16\r\n"), std::string::npos) << seen[0].settings;
  EXPECT_GT(seen[1].samples.size(), 44100u * 4 * 100);  // the whole run's sound
}

TEST(Observe, EveryOutputSeesTheSameAdvert) {
  std::vector<Seen> seen;
  for (const Outputs& o : kCombos) seen.push_back(runWith(BBSAD_PATH, "--headless --keys 12:esc", o));
  expectTheSameRun(kCombos, seen);
  EXPECT_FALSE(seen[5].dro.empty());
}

// A recording takes every frame and sample too; over the first 30 s it sees
// what a run without it sees.
TEST(Observe, ARecordingSeesTheSameRun) {
  const std::vector<Outputs> combos = {{"a WAV", "--wav x.wav --log run.log"},
                                       {"a recording", "--record run.mkv --wav y.wav --log run.log"}};
  std::vector<Seen> seen;
  for (const Outputs& o : combos) seen.push_back(runWith(INTRO_PATH, "--headless --keys 0.5:enter --until 30", o));
  expectTheSameRun(combos, seen);
}

// A window (SDL's dummy drivers) after a seek past the set-up screen sees
// what the headless run sees, to the end of the program.
TEST(Observe, AWindowSeesTheHeadlessRun) {
  const std::string window_env = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy";
  struct Program {
    const char* path;
    std::string keys;
    const char* seek;
  };
  for (const Program& p : {Program{INTRO_PATH, "--keys 0.5:enter", "101"}, Program{BBSAD_PATH, "--keys 12:esc", "13"}}) {
    const std::vector<Outputs> combos = {{"headless", "--wav x.wav --log run.log --text screen.txt"},
                                         {"a window", "--wav x.wav --log run.log --text screen.txt"}};
    std::vector<Seen> seen;
    seen.push_back(runWith(p.path, "--headless " + p.keys + " --start-time 21:30:00", combos[0]));
    seen.push_back(runWith(p.path, p.keys + " --start-time 21:30:00 --seek " + p.seek, combos[1], "", window_env));
    expectTheSameRun(combos, seen);
  }
}

// No Sound chosen on the set-up screen: the run goes on in silence, and the
// WAV holds silence for the run's length.
TEST(Observe, NoSoundGivesSilenceForTheRunsLength) {
  Scratch s;
  ASSERT_EQ(s.run(INTRO_PATH, "--headless --keys 0.3:down,0.5:enter,0.7:down,0.9:enter,1.1:up,1.3:enter,1.5:esc+ "
                              "--wav quiet.wav --frame-hashes hashes.txt"),
            0)
      << s.file("stderr.txt");
  EXPECT_NE(s.file("MIDAS.CFG").find("device No Sound\r\n"), std::string::npos);
  const std::string wav = s.file("quiet.wav");
  const std::string samples = wavSamples(wav);
  const uint32_t rate = uint8_t(wav[24]) | uint8_t(wav[25]) << 8 | uint8_t(wav[26]) << 16;
  const uint32_t block = uint8_t(wav[32]);
  std::istringstream frames(s.file("hashes.txt"));
  uint64_t index = 0;
  double end_s = 0;
  std::string hash;
  while (frames >> index >> end_s >> hash) {
  }
  ASSERT_GT(end_s, 5);
  EXPECT_NEAR(double(samples.size()) / block / rate, end_s, 0.05);
  EXPECT_EQ(samples.find_first_not_of('\0'), std::string::npos);
}

}  // namespace
