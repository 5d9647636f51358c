// --version as a new user types it: the project's version and the versions
// of the libraries in use (the ones this machine's build found), exit 0.
#include <gtest/gtest.h>

#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

TEST(Version, EachProgramSaysItsVersionAndItsLibraries) {
  testing_pc::ScratchDir scratch;
  struct Case {
    const char* path;
    const char* args;
    std::vector<std::string> lines;  // each line begins so
  } cases[] = {
      {INTRO_PATH, "--version", {"intro (pcdemos) " PROJECT_VERSION, "libopenmpt " OPENMPT_RELEASE, "SDL " SDL_VERSION}},
      {INTRO_PATH, "--headless --until 5 --version",
       {"intro (pcdemos) " PROJECT_VERSION, "libopenmpt " OPENMPT_RELEASE, "SDL " SDL_VERSION}},
      // The advert plays no module: libopenmpt is not among its libraries.
      {BBSAD_PATH, "--version", {"bbsad (pcdemos) " PROJECT_VERSION, "SDL " SDL_VERSION}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(testing_pc::runIn(scratch.path(), std::string("'") + c.path + "' " + c.args + " >out.txt 2>err.txt"), 0);
    const std::string out = testing_pc::slurp(scratch / "out.txt");
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(out.substr(at, end - at));
    ASSERT_EQ(lines.size(), c.lines.size()) << out;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(testing_pc::slurp(scratch / "err.txt"), "");
  }
  // Nothing else was made or written.
  EXPECT_FALSE(std::filesystem::exists(scratch / "MIDAS.CFG"));
}
