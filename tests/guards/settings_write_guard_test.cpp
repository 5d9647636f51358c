// Kills during the settings write: a child process saves the settings over
// and over, two sets in turn, and is killed at a random moment. Afterwards
// MIDAS.CFG is the old file or one of the new ones, whole, never a mixture
// or a piece; and the next save works and leaves nothing else behind.
//
// Pairs of intros in one folder, all pairs at once: each pair starts from no
// settings, damaged ones or a leftover temporary, its two members choose
// the same or other settings, and both end well (no kit error), leaving one
// member's whole file and nothing else.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/program_test.h"
#include "guard.h"
#include "soundkit/internal.h"
#include "soundkit/soundkit.h"

namespace {

using soundkit::detail::Settings;

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
    names.push_back(entry.path().filename().string());
  return names;
}

class SettingsWriteGuard : public testing_pc::ProgramTest {
 protected:
  // Saves `s` through the kit on a fresh machine; false if the kit refused.
  bool save(const Settings& s) {
    machine::Machine m(config, &host);
    bool saved = false;
    runtime::runProgram(m, [&] {
      soundkit::StartKit();
      soundkit::detail::Current() = s;
      soundkit::SaveSetup("MIDAS.CFG");
      saved = true;
    });
    return saved;
  }
};

TEST_F(SettingsWriteGuard, KilledWritesLeaveAWholeFile) {
  guards::ScratchFolder folder("settings-write-guard");
  Settings old_settings, a, b;
  old_settings.rate_hz = 11025;
  a.rate_hz = 22050, a.bits = 8, a.interpolation = soundkit::detail::Interpolation::None;
  b.rate_hz = 48000, b.channels = 1, b.device = 1;  // "No Sound"
  std::string old_file, a_file, b_file;
  run([&] {
    soundkit::StartKit();
    for (auto [s, file] : {std::pair{&old_settings, &old_file}, {&a, &a_file}, {&b, &b_file}}) {
      const std::vector<uint8_t> bytes = soundkit::detail::FormatSettings(*s);
      file->assign(bytes.begin(), bytes.end());
    }
  });
  // The kills fall anywhere from before the first save to a few saves in:
  // a save's time here (it syncs the disk, and the machine may be busy) is
  // measured, not assumed.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(save(old_settings));
  const auto save_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const uint64_t span_us = std::max<uint64_t>(1000, uint64_t(save_us.count()) * 4);

  std::set<std::string> outcomes;
  for (guards::Case c : guards::Cases(200)) {
    SCOPED_TRACE(c.replay());
    const auto delay = std::chrono::microseconds(c.random.below(span_us));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      machine::Machine m(config, &host);
      runtime::runProgram(m, [&] {
        soundkit::StartKit();
        const char go = 'g';
        if (write(ready[1], &go, 1) != 1) _exit(2);
        for (int i = 0; i < 100000; ++i) {
          soundkit::detail::Current() = i % 2 ? b : a;
          soundkit::SaveSetup("MIDAS.CFG");
        }
      });
      _exit(0);
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before the kill";

    const std::string left = ReadAll("MIDAS.CFG");
    const char* which = left == old_file ? "old" : left == a_file ? "a" : left == b_file ? "b" : nullptr;
    ASSERT_NE(which, nullptr) << "killed after " << delay.count() << " us, MIDAS.CFG holds:\n" << left;
    outcomes.insert(which);
    // Whatever the kill left beside it, the next save works and leaves the file alone.
    ASSERT_TRUE(save(old_settings)) << "the save after a kill fails";
    EXPECT_EQ(ReadAll("MIDAS.CFG"), old_file);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"MIDAS.CFG"});
    if (HasFailure()) break;
  }
  if (guards::Cases(200).count() >= 100) {
    EXPECT_GE(outcomes.size(), 2u) << "every kill came at the same point";
  }
}

struct Member {
  std::vector<std::string> keys;
  std::string file;  // the MIDAS.CFG it writes alone
};

pid_t StartIntro(const std::filesystem::path& dir, const std::vector<std::string>& keys, const char* out) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0 || !freopen(out, "w", stdout) || !freopen((std::string(out) + ".err").c_str(), "w", stderr))
    _exit(126);
  std::vector<const char*> argv = {INTRO_PATH, "--headless", "--until", "2"};
  for (const std::string& k : keys) argv.push_back(k.c_str());
  argv.push_back(nullptr);
  execv(INTRO_PATH, const_cast<char**>(argv.data()));
  _exit(127);
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SettingsPairsGuard, PairsOfIntrosInOneFolderLeaveOneWholeFile) {
  guards::ScratchFolder folder("settings-pairs-guard");
  const std::filesystem::path module = std::filesystem::path(MODULE_PATH);
  // The card as the screen offers it, and No Sound.
  std::vector<Member> members = {{{"--keys", "0.5:enter"}, ""},
                                 {{"--keys", "0.3:down,0.5:enter,0.7:down,0.9:enter,1.1:up,1.3:enter"}, ""}};
  for (Member& m : members) {
    const std::filesystem::path dir = folder.path() / "alone";
    std::filesystem::create_directory(dir);
    std::filesystem::copy_file(module, dir / "moduul.s3m", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(dir / "MIDAS.CFG");
    ASSERT_EQ(WaitFor(StartIntro(dir, m.keys, "out")), 0);
    m.file = ReadAll((dir / "MIDAS.CFG").string());
    ASSERT_EQ(m.file.rfind("SoundKit setup ", 0), 0u) << m.file;
  }
  ASSERT_NE(members[0].file, members[1].file);
  const char* kStarts[] = {"no settings", "damaged settings", "a leftover temporary"};
  struct Pair {
    guards::Case c;
    std::filesystem::path dir;
    int a, b;
    const char* start;
    pid_t pids[2];
  };
  std::vector<Pair> pairs;
  for (guards::Case c : guards::Cases(32)) {
    Pair p{c, folder.path() / ("pair" + std::to_string(c.number)), int(c.random.below(2)), int(c.random.below(2)),
           kStarts[c.random.below(3)], {}};
    std::filesystem::create_directory(p.dir);
    std::filesystem::copy_file(module, p.dir / "moduul.s3m");
    if (p.start == kStarts[1]) std::ofstream(p.dir / "MIDAS.CFG") << "SoundKit setup 2\r\ndevice Sound Bl";
    if (p.start == kStarts[2]) std::ofstream(p.dir / "MIDAS.CFG.$$$") << "SoundKit setup 2\r\n";
    pairs.push_back(std::move(p));
  }
  // Every pair at once, each pair's two started together.
  for (Pair& p : pairs) {
    p.pids[0] = StartIntro(p.dir, members[p.a].keys, "a");
    p.pids[1] = StartIntro(p.dir, members[p.b].keys, "b");
  }
  for (Pair& p : pairs) {
    SCOPED_TRACE(p.c.replay() + ": " + p.start);
    for (int i = 0; i < 2; ++i) {
      const char* out = i == 0 ? "a" : "b";
      EXPECT_EQ(WaitFor(p.pids[i]), 0) << ReadAll((p.dir / (std::string(out) + ".err")).string());
      const std::string said = ReadAll((p.dir / out).string());
      EXPECT_EQ(said.find("MIDAS Error"), std::string::npos) << said;
    }
    const std::string left = ReadAll((p.dir / "MIDAS.CFG").string());
    EXPECT_TRUE(left == members[p.a].file || left == members[p.b].file) << "MIDAS.CFG holds:\n" << left;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(p.dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"MIDAS.CFG", "a", "a.err", "b", "b.err", "moduul.s3m"}));
  }
}

}  // namespace
