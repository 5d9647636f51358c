// What a new user may leave where the intro's files should be: every case
// ends with the kit's one line, exit code 0, and nothing waits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "child_process.h"

namespace fs = std::filesystem;
using testing_host::ChildRun;
using testing_host::freshFolder;
using testing_host::linesOf;
using testing_host::runChild;

namespace {

// One thing to put where a regular file is expected; `what` also picks cases, since the test skips
// by its "a link" prefix.
struct InPlace {
  const char* what;
  bool (*make)(const fs::path& at);  // false: cannot be made here (not root)
};

// create_symlink returns nothing and throws on failure, so the comma supplies the true; mkfifo and
// mknod report failure through their result instead.
const InPlace kInPlace[] = {
    {"a FIFO", [](const fs::path& at) { return mkfifo(at.c_str(), 0644) == 0; }},
    {"a link to /dev/null", [](const fs::path& at) { return fs::create_symlink("/dev/null", at), true; }},
    {"a link to /dev/zero", [](const fs::path& at) { return fs::create_symlink("/dev/zero", at), true; }},
    {"a device", [](const fs::path& at) { return mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; }},
    {"a directory", [](const fs::path& at) { return fs::create_directory(at); }},
};

// Enter at 0.5 s answers the set-up screen, as no one sits at the keys; `more` goes after these
// arguments, and the child is killed after 10 s.
ChildRun runIntro(const fs::path& dir, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--headless", "--keys", "0.5:enter"};
  args.insert(args.end(), more.begin(), more.end());
  return runChild(INTRO_PATH, args, dir, 10);
}

// `says` need only begin the message, so text may follow it. The ASSERTs return from this helper
// alone, and the line count is checked before lines[0] is read.
void expectOneKitLine(const ChildRun& r, const std::string& says) {
  ASSERT_FALSE(r.killed) << "still running after 10 s";
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = linesOf(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0].rfind("MIDAS Error: " + says, 0), 0u) << lines[0];
  EXPECT_EQ(r.err, "");
}

}  // namespace

TEST(BadFiles, NotAFileInPlaceOfTheModuleOrTheTemporarySettings) {
  testing_pc::ScratchDir scratch;
  int made = 0;
  for (const char* name : {"moduul.s3m", "MIDAS.CFG.$$$"})
    for (const InPlace& c : kInPlace) {
      const bool module = std::string(name) == "moduul.s3m";
      // A link under the temporary name is removed, not refused (below).
      if (!module && std::string(c.what).rfind("a link", 0) == 0) continue;
      SCOPED_TRACE(std::string(c.what) + " as " + name);
      // The module is copied in only for the settings cases: there the run must get as far as
      // saving, while in the others its name must be free for `make`.
      fs::path dir = freshFolder(scratch, "bad-files", !module);
      if (!c.make(dir / name)) continue;
      ++made;
      // symlink_status looks at the link itself, where status would report the type of its target.
      const fs::file_type type = fs::symlink_status(dir / name).type();
      expectOneKitLine(runIntro(dir), module ? "cannot open moduul.s3m: access denied"
                                             : "cannot create MIDAS.CFG.$$$: access denied");
      EXPECT_EQ(fs::symlink_status(dir / name).type(), type);  // left as it was
    }
  // Five kinds stand in for the module and three, without the links, for the temporary: 8 cases.
  // Where mknod is refused, both device cases drop out and 6 remain.
  EXPECT_GE(made, 6);
}

// A module of 1 GB (sparse: it costs no disk) is refused by its size, at once,
// without a byte of it read.
TEST(BadFiles, AModuleLargerThanMemoryIsRefusedUnread) {
  testing_pc::ScratchDir scratch;
  fs::path dir = freshFolder(scratch, "huge-module", false);
  std::ofstream(dir / "moduul.s3m").close();
  // Growing the empty file to 1 << 30 = 1073741824 bytes leaves a hole, and the same number must
  // appear in the message and the log.
  fs::resize_file(dir / "moduul.s3m", uintmax_t(1) << 30);
  expectOneKitLine(runIntro(dir, {"--log", "log.json"}), "not enough memory for moduul.s3m (1073741824 bytes)");
  const std::string log = testing_host::slurpFile(dir / "log.json");
  EXPECT_NE(log.find("\"file-opened\",\"name\":\"moduul.s3m\",\"bytes\":1073741824"), std::string::npos) << log;
  EXPECT_EQ(log.find("\"file-read\",\"name\":\"moduul.s3m\""), std::string::npos);
}

TEST(BadFiles, APlantedLinkUnderTheTemporaryNameIsNeverFollowed) {
  testing_pc::ScratchDir scratch;
  fs::path dir = freshFolder(scratch, "planted-link");
  const fs::path victim = dir / "victim.txt";
  std::ofstream(victim) << "not the settings";
  fs::create_symlink(victim, dir / "MIDAS.CFG.$$$");
  // The save should succeed here, so no error ends the run and --until has to.
  ChildRun r = runIntro(dir, {"--until", "3"});
  ASSERT_FALSE(r.killed);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(testing_host::slurpFile(victim), "not the settings");
  // Checked without following links: had the planted link itself been renamed to MIDAS.CFG, this
  // would fail.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "MIDAS.CFG")));
  EXPECT_EQ(testing_host::slurpFile(dir / "MIDAS.CFG").rfind("SoundKit setup ", 0), 0u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "MIDAS.CFG.$$$")));
}
