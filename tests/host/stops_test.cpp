// A stopped run keeps what it made: signals of every kind, at a random
// moment, against runs of both programs with every kind of output,
// headless and in a window (SDL's dummy drivers). A stop signal gives exit
// code 0 and every output complete and true up to the moment of the stop;
// what ends the process at once gives 128 + the signal's number and one
// line; either way no temporary is left beside the outputs.
//
// Case k of the table is row k % 6 (front-end x outputs) and signal kind
// k / 6 % 6; its moment comes from its own generator (tests/guards/guard.h:
// GUARD_SEED, GUARD_CASES for more moments, GUARD_CASE=K to replay one).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>

#include "child_process.h"
#include "guards/guard.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using testing_host::ChildRun;
using testing_host::linesOf;
using testing_host::runChild;
using testing_host::slurpFile;

namespace {

enum class Outputs { kFiles, kArchive, kShare };
struct Row {
  const char* what;
  bool window;
  Outputs outputs;
  const char* program;
  std::vector<std::string> keys;
};
// Headless, a program whose run lasts long enough for the signal: the
// advert (it shows until Esc), or the intro held back by its encoder.
const Row kRows[] = {
    {"headless, the files", false, Outputs::kFiles, BBSAD_PATH, {}},
    {"headless, the archive", false, Outputs::kArchive, INTRO_PATH, {"--keys", "0.5:enter"}},
    {"headless, a recording to share", false, Outputs::kShare, BBSAD_PATH, {}},
    {"a window, the files", true, Outputs::kFiles, INTRO_PATH, {"--keys", "0.5:enter"}},
    {"a window, the archive", true, Outputs::kArchive, BBSAD_PATH, {}},
    {"a window, a recording to share", true, Outputs::kShare, INTRO_PATH, {"--keys", "0.5:enter"}},
};

struct Kind {
  const char* what;
  std::vector<int> signals;  // sent one right after the other
  bool at_once;              // else an orderly stop, exit code 0
};
const Kind kKinds[] = {
    {"SIGINT", {SIGINT}, false},
    {"SIGTERM", {SIGTERM}, false},
    {"SIGHUP", {SIGHUP}, false},
    {"SIGUSR1", {SIGUSR1}, false},
    // The two may reach the process's threads in either order: the code is
    // the second one's.
    {"a second signal", {SIGINT, SIGTERM}, true},
    {"SIGQUIT", {SIGQUIT}, true},
};

std::vector<std::string> outputArgs(Outputs o) {
  switch (o) {
    case Outputs::kFiles:
      return {"--wav", "w.wav", "--frame-hashes", "h.txt", "--log", "l.json", "--text", "t.txt",
              "--opl",  "o.dro", "--shot",         "0=p.png"};
    case Outputs::kArchive:
      return {"--record", "r.mkv", "--wav", "w.wav", "--frame-hashes", "h.txt", "--log", "l.json"};
    case Outputs::kShare:
      return {"--record", "r.mp4", "--log", "l.json"};
  }
  return {};
}

std::string capture(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}

struct Wav {
  uint32_t rate = 0, channels = 0, bits = 0;
  std::string samples;
};

// A WAV whose sizes are those of the file (the 44-byte header the writer
// gives), or a failure.
Wav readWav(const fs::path& p) {
  const std::string f = slurpFile(p);
  Wav w;
  if (f.size() < 44 || f.compare(0, 4, "RIFF") || f.compare(8, 8, "WAVEfmt ") || f.compare(36, 4, "data")) {
    ADD_FAILURE() << p << " is not a WAV";
    return w;
  }
  EXPECT_EQ(le(f, 4, 4), f.size() - 8) << p;
  const uint32_t data = le(f, 40, 4);
  EXPECT_EQ(44 + data + (data & 1), f.size()) << p;
  w.channels = le(f, 22, 2), w.rate = le(f, 24, 4), w.bits = le(f, 34, 2);
  w.samples = f.substr(44, data);
  return w;
}

// The moment the run took the stop (the log's stop-request), in seconds.
double stopMoment(const std::string& log) {
  const size_t at = log.find("\"event\":\"stop-request\"");
  if (at == std::string::npos) return -1;
  const size_t t = log.rfind("{\"t\":", at);
  return std::stod(log.substr(t + 5));
}

// The reference: the same program and keys run headless, unstopped.
struct Reference {
  std::string samples;
  std::vector<std::string> hashes;
};

Reference referenceRun(const testing_pc::ScratchDir& scratch, const Row& row) {
  const fs::path dir = testing_host::freshFolder(scratch, "ref");
  std::vector<std::string> args = {"--headless", "--start-time", "12:00:00", "--until", "15",
                                   "--wav",      "w.wav",        "--frame-hashes", "h.txt"};
  args.insert(args.end(), row.keys.begin(), row.keys.end());
  const ChildRun r = runChild(row.program, args, dir, 60);
  EXPECT_EQ(r.code, 0) << r.err;
  return {readWav(dir / "w.wav").samples, linesOf(slurpFile(dir / "h.txt"))};
}

// The outputs of a stopped run, each complete and true up to the moment of
// the stop (stop_s), where it is there at all.
void expectCompleteOrAbsent(const fs::path& dir, const Row& row, const Reference& ref, double stop_s,
                            const ChildRun& r, bool absent_allowed) {
  auto there = [&](const char* name) {
    const bool is = fs::exists(dir / name);
    if (!is && !absent_allowed) ADD_FAILURE() << name << " is missing";
    return is;
  };
  const double frame_s = 359200.0 / 25175000;
  size_t hash_lines = 0;
  if (there("l.json")) {
    const std::vector<std::string> log = linesOf(slurpFile(dir / "l.json"));
    ASSERT_FALSE(log.empty());
    for (const std::string& line : log) ASSERT_TRUE(line.front() == '{' && line.back() == '}') << line;
    EXPECT_GE(stop_s, 0) << "no stop-request in the log";
    // Its exit line: the program ended through its own way out.
    EXPECT_NE(log.back().find("\"event\":\"exit\""), std::string::npos) << log.back();
  }
  if (row.outputs != Outputs::kShare && there("w.wav")) {
    const Wav w = readWav(dir / "w.wav");
    const size_t block = w.channels * w.bits / 8;
    ASSERT_GT(block, 0u);
    const size_t common = std::min(w.samples.size(), ref.samples.size());
    EXPECT_TRUE(w.samples.compare(0, common, ref.samples, 0, common) == 0) << "the sound differs from the run's";
    // The sound up to the moment of the stop, to the sample.
    if (stop_s >= 0) {
      EXPECT_NEAR(double(w.samples.size() / block) / w.rate, stop_s, 2.0 / w.rate);
    }
    if (row.outputs == Outputs::kArchive && there("r.mkv")) {
      const std::string fmt = w.bits == 8 ? "u8" : "s16le";
      const std::string decoded = capture("ffmpeg -v error -i '" + (dir / "r.mkv").string() + "' -map 0:a -f " + fmt +
                                          " -c:a pcm_" + fmt + " - 2>/dev/null");
      EXPECT_TRUE(decoded == w.samples) << "the recording's sound (" << decoded.size() << " bytes) is not the WAV's ("
                                        << w.samples.size() << ")";
    }
  }
  if (row.outputs != Outputs::kShare && there("h.txt")) {
    const std::vector<std::string> lines = linesOf(slurpFile(dir / "h.txt"));
    hash_lines = lines.size();
    for (size_t i = 0; i < lines.size() && i < ref.hashes.size(); ++i)
      ASSERT_EQ(lines[i], ref.hashes[i]) << "frame " << i;
    ASSERT_FALSE(lines.empty());
    const double last_s = std::stod(lines.back().substr(lines.back().find(' ') + 1));
    if (stop_s >= 0) {
      EXPECT_TRUE(last_s <= stop_s + 1e-6 && stop_s < last_s + frame_s) << last_s << " " << stop_s;
    }
    if (row.outputs == Outputs::kArchive && there("r.mkv")) {
      const std::string frames = capture("ffprobe -v error -count_frames -select_streams v -show_entries "
                                         "stream=nb_read_frames -of csv=p=0 '" + (dir / "r.mkv").string() + "'");
      // Frame k of the video is machine frame k, from frame 0 on.
      EXPECT_EQ(std::stoul("0" + frames), std::stoul(lines.back()) + 1);
    }
  }
  if (row.outputs == Outputs::kFiles) {
    if (there("t.txt")) {
      EXPECT_FALSE(r.out.empty());
      EXPECT_EQ(slurpFile(dir / "t.txt").rfind(r.out, 0), 0u) << "the text is not the screen the program left";
    }
    if (there("p.png")) {
      const std::string png = slurpFile(dir / "p.png");
      EXPECT_EQ(png.rfind("\x89PNG\r\n\x1A\n", 0), 0u);
      EXPECT_TRUE(png.size() > 12 && png.compare(png.size() - 8, 4, "IEND") == 0) << "the PNG is cut short";
    }
    if (there("o.dro")) {
      const std::string dro = slurpFile(dir / "o.dro");
      ASSERT_GE(dro.size(), 0x1Au + 123);
      EXPECT_EQ(dro.size(), 0x1Au + 123 + 2 * le(dro, 0x0C, 4));
      if (stop_s >= 0) {
        EXPECT_NEAR(le(dro, 0x10, 4) / 1000.0, stop_s, 0.0011);
      }
    }
  }
  if (row.outputs == Outputs::kShare && there("r.mp4")) {
    const std::vector<std::string> durations = linesOf(capture(
        "ffprobe -v error -show_entries stream=duration -of csv=p=0 '" + (dir / "r.mp4").string() + "'"));
    ASSERT_EQ(durations.size(), 2u) << "a picture and a sound stream";
    // Pictures and sound both end at the stop: the last picture lasts a frame.
    EXPECT_NEAR(std::stod(durations[0]), std::stod(durations[1]), 2 * frame_s);
    if (stop_s >= 0) {
      EXPECT_NEAR(std::stod(durations[1]), stop_s, 0.03);
    }
  }
  (void)hash_lines;
}

class StopTable : public testing::TestWithParam<size_t> {};

TEST_P(StopTable, EachOutputIsCompleteOrAbsentAndNoTemporaryIsLeft) {
  const Row& row = kRows[GetParam()];
  if (row.outputs != Outputs::kFiles && capture("command -v ffmpeg").empty()) GTEST_SKIP() << "no ffmpeg";
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  testing_pc::ScratchDir scratch;
  const Reference ref = referenceRun(scratch, row);
  const size_t rows = std::size(kRows), kinds = std::size(kKinds);
  for (guards::Case c : guards::Cases(rows * kinds)) {
    if (c.number % rows != GetParam()) continue;
    const Kind& kind = kKinds[c.number / rows % kinds];
    const auto moment = std::chrono::milliseconds(c.random.between(150, 1500));
    SCOPED_TRACE(testing::Message() << row.what << ", " << kind.what << " after " << moment.count() << " ms; "
                                    << c.replay());
    const fs::path dir = testing_host::freshFolder(scratch, "run");
    std::vector<std::string> args = {"--start-time", "12:00:00", "--until", "100000"};
    if (!row.window) args.push_back("--headless");
    args.insert(args.end(), row.keys.begin(), row.keys.end());
    for (const std::string& a : outputArgs(row.outputs)) args.push_back(a);
    const ChildRun r = runChild(row.program, args, dir, 30, [&](pid_t pid) {
      testing_host::whenCatching(pid, SIGINT);
      std::this_thread::sleep_for(moment);
      for (int sig : kind.signals) kill(pid, sig);
      return Steady::now();
    });
    ASSERT_FALSE(r.killed) << "still running 30 s after the signal";
    EXPECT_TRUE(r.exited);
    const std::vector<std::string> said = linesOf(r.err);
    EXPECT_LE(said.size(), 1u) << r.err;
    if (kind.at_once) {
      EXPECT_TRUE(r.code == 128 + kind.signals.front() || r.code == 128 + kind.signals.back()) << r.code;
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said[0].find("ended at once"), std::string::npos) << said[0];
    } else {
      EXPECT_EQ(r.code, 0) << r.err;
    }
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name == ".child-stdout" || name == ".child-stderr") continue;
      EXPECT_TRUE(name[0] != '.' && !name.ends_with(".$$$")) << "a temporary is left: " << name;
    }
    expectCompleteOrAbsent(dir, row, ref, stopMoment(slurpFile(dir / "l.json")), r, kind.at_once);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StopTable, testing::Range<size_t>(0, std::size(kRows)),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name = kRows[info.param].what;
                           for (char& ch : name)
                             if (!std::isalnum(uint8_t(ch))) ch = '_';
                           return name;
                         });

}  // namespace
