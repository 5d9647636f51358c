// DOS's file services: only regular files, never a wait, the size before the
// bytes, and a settings write that no planted link can turn aside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/program_test.h"
#include "common/scratch_dir.h"
#include "machine/dos.h"

namespace fs = std::filesystem;
using testing_pc::ProgramTest;

namespace {

class DosFilesTest : public ProgramTest {
 protected:
  // Each test runs in its scratch folder: DOS opens names in the current one.
  void SetUp() override {
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override { fs::current_path(old_dir_); }
  static void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string readText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  testing_pc::ScratchDir scratch_;
  const fs::path dir_ = scratch_.path();
  fs::path old_dir_;
};

// What a new user may leave where a file should be.
struct NotAFile {
  const char* what;
  void (*make)(const char* name);
  const char* says;
};

const NotAFile kNotFiles[] = {
    {"a FIFO", [](const char* n) { ASSERT_EQ(mkfifo(n, 0644), 0); }, "access denied (a FIFO)"},
    {"a link to /dev/zero", [](const char* n) { fs::create_symlink("/dev/zero", n); }, "access denied (a device)"},
    {"a link to /dev/null", [](const char* n) { fs::create_symlink("/dev/null", n); }, "access denied (a device)"},
    {"a directory", [](const char* n) { fs::create_directory(n); }, "access denied (a directory)"},
};

}  // namespace

// A FIFO with no writer used to hold the open for ever; /dev/zero never ends.
TEST_F(DosFilesTest, OnlyRegularFilesOpenAndNothingWaits) {
  for (const NotAFile& c : kNotFiles) {
    SCOPED_TRACE(c.what);
    c.make("moduul.s3m");
    std::string error;
    run([&] {
      machine::DosFile file;
      EXPECT_FALSE(file.open("moduul.s3m", error));
    });
    EXPECT_EQ(error, std::string("cannot open moduul.s3m: ") + c.says);
    fs::remove_all("moduul.s3m");
  }
  std::string error;
  run([&] {
    machine::DosFile file;
    EXPECT_FALSE(file.open("moduul.s3m", error));
  });
  EXPECT_EQ(error, "cannot open moduul.s3m: file not found");
}

TEST_F(DosFilesTest, TheSizeIsKnownBeforeAByteIsRead) {
  writeText("small.bin", "SoundKit");
  {
    std::ofstream big("big.bin", std::ios::binary);  // sparse: no disk, no time
    big.seekp((std::streamoff(1) << 32) + 5);
    big.put('x');
  }
  std::vector<uint8_t> bytes;
  uint64_t big_size = 0;
  std::string error;
  double before_read = 0;
  run([&] {
    machine::DosFile big;
    ASSERT_TRUE(big.open("big.bin", error)) << error;
    big_size = big.size();
    big.close();
    machine::DosFile small;
    ASSERT_TRUE(small.open("small.bin", error)) << error;
    EXPECT_EQ(small.size(), 8u);
    before_read = machine::g_machine->seconds();
    ASSERT_TRUE(small.read(bytes, error)) << error;
  });
  EXPECT_EQ(big_size, (uint64_t(1) << 32) + 6);  // past 4 GiB: no 32-bit wrap
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "SoundKit");
  EXPECT_GT(seconds(), before_read);  // reading took the disk's time
}

// A link planted under the temporary name, pointing at a file or at a name
// that does not exist yet: the link goes, what it points at stays as it was.
TEST_F(DosFilesTest, TheSettingsWriteNeverFollowsALink) {
  writeText("victim", "keep me");
  const fs::path nowhere = dir_ / "not-there";
  const std::vector<uint8_t> data = {'n', 'e', 'w'};
  for (const fs::path& target : {dir_ / "victim", nowhere}) {
    SCOPED_TRACE(target.string());
    fs::create_symlink(target, "MIDAS.CFG.$$$");
    std::string error;
    bool ok = false;
    run([&] { ok = machine::dosWriteFile("MIDAS.CFG", data, error); });
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(readText("MIDAS.CFG"), "new");
    EXPECT_FALSE(fs::is_symlink("MIDAS.CFG"));
    EXPECT_FALSE(fs::exists(fs::symlink_status("MIDAS.CFG.$$$")));
  }
  EXPECT_EQ(readText("victim"), "keep me");
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(DosFilesTest, ALeftoverTemporaryFileIsReplaced) {
  writeText("MIDAS.CFG", "old");
  writeText("MIDAS.CFG.$$$", "half a file from a run that was killed");
  std::string error;
  bool ok = false;
  run([&] { ok = machine::dosWriteFile("MIDAS.CFG", {'n', 'e', 'w'}, error); });
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(readText("MIDAS.CFG"), "new");
  EXPECT_FALSE(fs::exists("MIDAS.CFG.$$$"));
}

// Anything but a file or a link under the temporary name is not the kit's to
// remove: refused, left as it is, and the old settings kept.
TEST_F(DosFilesTest, AFifoOrDirectoryUnderTheTemporaryNameIsRefused) {
  writeText("MIDAS.CFG", "old");
  for (const NotAFile& c : {kNotFiles[0], kNotFiles[3]}) {
    SCOPED_TRACE(c.what);
    c.make("MIDAS.CFG.$$$");
    const fs::file_type type = fs::symlink_status("MIDAS.CFG.$$$").type();
    std::string error;
    bool ok = true;
    run([&] { ok = machine::dosWriteFile("MIDAS.CFG", {'n', 'e', 'w'}, error); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, std::string("cannot create MIDAS.CFG.$$$: ") + c.says);
    EXPECT_EQ(fs::symlink_status("MIDAS.CFG.$$$").type(), type);
    EXPECT_EQ(readText("MIDAS.CFG"), "old");
    fs::remove_all("MIDAS.CFG.$$$");
  }
}

// The host folders behind DOS: names are the current folder's, reads that
// find nothing there look in the APPEND folders in order, and writes stay in
// the current folder; errors and the log say the names as DOS gives them.
TEST_F(DosFilesTest, TheCurrentFolderAndTheAppendFolders) {
  for (const char* f : {"dos", "data", "more"}) fs::create_directory(f);
  writeText("data/moduul.s3m", "installed");
  writeText("more/moduul.s3m", "second");
  writeText("more/extra.bin", "extra");
  config.dos.current = (dir_ / "dos").string();
  config.dos.append = {(dir_ / "data").string(), (dir_ / "more").string()};
  auto read = [&](const char* name, std::string& error) {
    std::vector<uint8_t> bytes;
    run([&] {
      machine::DosFile file;
      if (file.open(name, error)) file.read(bytes, error);
    });
    return std::string(bytes.begin(), bytes.end());
  };
  std::string error;
  EXPECT_EQ(read("moduul.s3m", error), "installed");
  EXPECT_EQ(read("extra.bin", error), "extra");
  writeText("dos/moduul.s3m", "the user's own");
  EXPECT_EQ(read("moduul.s3m", error), "the user's own");
  // Whatever is under the name in the current folder is what opens.
  fs::remove("dos/moduul.s3m");
  ASSERT_EQ(mkfifo("dos/moduul.s3m", 0644), 0);
  EXPECT_EQ(read("moduul.s3m", error), "");
  EXPECT_EQ(error, "cannot open moduul.s3m: access denied (a FIFO)");
  EXPECT_EQ(read("nowhere.bin", error), "");
  EXPECT_EQ(error, "cannot open nowhere.bin: file not found");
  EXPECT_EQ(read("data/moduul.s3m", error), "");  // a folder of its own: the current folder's
  EXPECT_EQ(error, "cannot open data/moduul.s3m: file not found");

  bool ok = false;
  run([&] { ok = machine::dosWriteFile("MIDAS.CFG", {'n', 'e', 'w'}, error); });
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(readText("dos/MIDAS.CFG"), "new");
  EXPECT_FALSE(fs::exists("MIDAS.CFG"));
  EXPECT_FALSE(fs::exists("dos/MIDAS.CFG.$$$"));
  EXPECT_EQ(read("MIDAS.CFG", error), "new");
  fs::create_directory("dos/MIDAS.CFG.$$$");
  run([&] { ok = machine::dosWriteFile("MIDAS.CFG", {'x'}, error); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "cannot create MIDAS.CFG.$$$: access denied (a directory)");
  EXPECT_EQ(host.eventsWith("\"file-written\",\"name\":\"MIDAS.CFG\"").size(), 1u);
}
