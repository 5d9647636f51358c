// DOS's file services: only regular files, never a wait, the size before the
// bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/program_test.h"
#include "machine/dos.h"

namespace fs = std::filesystem;
using testing_pc::ProgramTest;

namespace {

class DosFilesTest : public ProgramTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dos-files-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_dir_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string readText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  fs::path dir_, old_dir_;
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
