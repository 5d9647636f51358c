// The whole intro, headless, as a user runs it: one Enter in the sound
// configuration, then the six scenes over the music, then the closing lines.
// The scenes' spans are read from the machine's event log: each scene of
// A, C and D holds its own 64000-byte block for exactly its length, and the
// main sequence holds ScreenBuffer around B and E.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

namespace fs = std::filesystem;

namespace {

using testing_pc::slurp;

struct Event {
  double t = 0;
  std::string event;
  std::map<std::string, std::string> fields;
};

std::vector<Event> readLog(const fs::path& p) {
  std::vector<Event> out;
  std::ifstream f(p);
  std::string line;
  static const std::regex field("\"([a-z_-]+)\":(\"[^\"]*\"|[-0-9.eE+]+|true|false)");
  while (std::getline(f, line)) {
    Event e;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), field); it != std::sregex_iterator(); ++it) {
      std::string k = (*it)[1], v = (*it)[2];
      if (!v.empty() && v[0] == '"') v = v.substr(1, v.size() - 2);
      e.fields[k] = v;
    }
    e.t = std::stod(e.fields["t"]);
    e.event = e.fields["event"];
    out.push_back(e);
  }
  return out;
}

struct IntroRun {
  int code = -1;
  fs::path dir;
  std::vector<Event> log;
  std::string out;
};

// Runs the intro in the test's scratch folder, beside a copy of its module.
IntroRun runIntro(const testing_pc::ScratchDir& scratch, const std::string& args) {
  IntroRun r;
  r.dir = scratch.path();
  fs::copy_file(fs::path(RUN_DIR) / "moduul.s3m", r.dir / "moduul.s3m");
  r.code = testing_pc::runIn(r.dir, std::string("'") + INTRO_PATH + "' --headless --log log.json " + args +
                                        " >stdout.txt 2>stderr.txt");
  r.log = readLog(r.dir / "log.json");
  r.out = slurp(r.dir / "stdout.txt");
  return r;
}

struct Span {
  double start = -1, end = -1;
  double length() const { return end - start; }
};

// Scene spans from the heap events (see the file comment).
std::map<char, Span> sceneSpans(const std::vector<Event>& log) {
  std::vector<const Event*> gets;
  for (const Event& e : log)
    if (e.event == "getmem" && e.fields.at("size") == "64000") gets.push_back(&e);
  auto freedAt = [&](const Event* g) {
    for (const Event& e : log)
      if (e.event == "freemem" && e.t >= g->t && e.fields.at("seg") == g->fields.at("seg") &&
          e.fields.at("size") == "64000")
        return e.t;
    return -1.0;
  };
  std::map<char, Span> s;
  if (gets.size() < 6) return s;
  // Title block, ScreenBuffer, the floor picture's decode block, FireBuffer,
  // LensBuffer, ScreenBuffer again.
  s['A'] = {gets[0]->t, freedAt(gets[0])};
  s['B'] = {gets[1]->t, freedAt(gets[1])};
  s['C'] = {gets[3]->t, freedAt(gets[3])};
  s['D'] = {gets[4]->t, freedAt(gets[4])};
  s['E'] = {gets[5]->t, freedAt(gets[5])};
  double last_mode3 = -1;
  for (const Event& e : log)
    if (e.event == "mode" && e.fields.at("mode") == "3") last_mode3 = e.t;
  s['F'] = {s['E'].end, last_mode3};
  return s;
}

const char* kClosing =
    "Siin\u00e4p\u00e4 se. Koodi suks, grafiikka rulez.\n"
    "OLE MEID\u00c4N ASMI KOODERI!!!\n"
    "Zubreltonix jyll\u00e4\u00e4...\n"
    "\n";

// RMS of 16-bit stereo PCM between two times.
double rms(const std::string& wav, double from_s, double to_s) {
  if (wav.size() < 44) return 0;
  uint32_t rate = uint8_t(wav[24]) | uint8_t(wav[25]) << 8 | uint8_t(wav[26]) << 16 | uint32_t(uint8_t(wav[27])) << 24;
  int channels = uint8_t(wav[22]), bits = uint8_t(wav[34]);
  size_t frame = size_t(channels * bits / 8);
  size_t a = 44 + size_t(from_s * rate) * frame, b = 44 + size_t(to_s * rate) * frame;
  b = std::min(b, wav.size());
  double sum = 0;
  size_t n = 0;
  for (size_t i = a; i + 1 < b; i += bits / 8, ++n) {
    double v = bits == 16 ? double(int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8)) : (uint8_t(wav[i]) - 128) * 256.0;
    sum += v * v;
  }
  return n ? std::sqrt(sum / n) : 0;
}

}  // namespace

TEST(WholeIntro, ScenesRunInOrderForTheirTimesOverTheMusic) {
  testing_pc::ScratchDir scratch;
  IntroRun r = runIntro(scratch, "--keys 0.5:enter --wav intro.wav");
  ASSERT_EQ(r.code, 0) << slurp(r.dir / "stderr.txt");
  EXPECT_EQ(r.out.substr(0, std::string(kClosing).size()), kClosing);
  auto s = sceneSpans(r.log);
  ASSERT_EQ(s.size(), 6u) << "the log shows fewer scenes than six";
  struct Expect {
    char scene;
    double min_s, max_s;
  } expect[] = {
      {'A', 100 / 70.086 + 3.0, 100 / 70.086 + 3.1},  // the slide, then 3 s
      {'B', 29.0, 34.0},                              // four changes, 7 s, the fade
      {'C', 10.0, 10.2},
      {'D', 9.4, 16.0},                               // wipe, bounce, glide, 5 s
      {'E', 31.5, 33.5},                              // the flash and fade, 21 steps of 1.5 s
      {'F', 644 / 70.086 + 5.0, 644 / 70.086 + 5.2},  // the fall, then 5 s
  };
  char previous_end_scene = 0;
  double previous_end = 0;
  for (const Expect& e : expect) {
    const Span& span = s[e.scene];
    EXPECT_GE(span.length(), e.min_s) << e.scene;
    EXPECT_LE(span.length(), e.max_s) << e.scene;
    if (previous_end_scene) {
      EXPECT_GE(span.start, previous_end) << e.scene << " after " << previous_end_scene;
    }
    previous_end_scene = e.scene;
    previous_end = span.end;
  }
  double total = s['F'].end - s['A'].start;
  RecordProperty("virtual_seconds", std::to_string(total));
  std::printf("scenes A-F took %.2f s of virtual time\n", total);
  for (auto& [k, v] : s) std::printf("  %c %.2f .. %.2f (%.2f s)\n", k, v.start, v.end, v.length());
  EXPECT_GT(total, 95);
  EXPECT_LT(total, 115);

  // The music plays under every scene and is stopped before the closing lines.
  std::string wav = slurp(r.dir / "intro.wav");
  for (auto& [k, v] : s) EXPECT_GT(rms(wav, v.start + 0.2, v.end - 0.1), 300) << "music under scene " << k;
  EXPECT_LT(rms(wav, s['F'].end + 0.05, s['F'].end + 0.5), 5);
}

TEST(WholeIntro, EscHeldFromTheFirstSceneEndsEverySceneAtOnce) {
  testing_pc::ScratchDir scratch;
  IntroRun r = runIntro(scratch, "--keys 0.5:enter,0.9:esc+");
  ASSERT_EQ(r.code, 0) << slurp(r.dir / "stderr.txt");
  EXPECT_EQ(r.out.substr(0, std::string(kClosing).size()), kClosing);
  auto s = sceneSpans(r.log);
  ASSERT_EQ(s.size(), 6u);
  // The title's slide and the credits' fall are never interrupted; every
  // other phase ends at its first look at the key.
  const std::map<char, double> longest = {{'A', 100 / 70.086 + 0.2}, {'B', 1.0}, {'C', 0.5},
                                          {'D', 1.2}, {'E', 1.0}, {'F', 644 / 70.086 + 0.2}};
  for (auto& [k, v] : s) EXPECT_LT(v.length(), longest.at(k)) << k;
}
