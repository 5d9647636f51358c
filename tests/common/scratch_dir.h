// A folder of the running test's own for the files it writes, so that two
// test runs (or two tests run side by side by CTest) never share one.
//
//   TEST(Tool, RefusesBadInput) {
//     testing_pc::ScratchDir scratch;
//     std::ofstream(scratch / "in.txt") << "...";
//     ...
//   }
//
// Made new (mkdtemp) under the system's temporary folder ($TMPDIR, or /tmp),
// named after the test. When the ScratchDir goes, at the end of the test, the
// folder goes with everything in it (folders a test made read-only included);
// after a failure it is kept instead, and its path printed, so that a person
// can look at what the test left there.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testing_pc {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / ("pcdemos-" + testName() + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a scratch folder " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
  }
  ~ScratchDir() {
    if (::testing::Test::HasFailure()) {
      std::printf("[ SCRATCH  ] kept %s\n", path_.c_str());
      return;
    }
    std::error_code ec;
    allowRemoval(path_);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  // The subfolder `name`, made empty (anew if an earlier step left it).
  std::filesystem::path folder(const std::string& name) const {
    const std::filesystem::path dir = path_ / name;
    std::error_code ec;
    allowRemoval(dir);
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  // "Suite.Test" of the running test, with anything but letters, digits, '.'
  // and '-' as '_' (a parameterised test's name holds '/').
  static std::string testName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "test";
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    return name.substr(0, 120);
  }
  // Gives the owner every right on the folders below `dir` (never through a
  // link), so that what a test made read-only can go.
  static void allowRemoval(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      allowRemoval(it->path());
  }

  std::filesystem::path path_;
};

}  // namespace testing_pc
