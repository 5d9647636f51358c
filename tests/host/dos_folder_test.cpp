// The DOS current folder a run uses, and where its data file comes from:
// the choice on a file system of the test's own making, then the intro run
// as a new user runs it, from folders without its module.
#include "host/dos_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

namespace fs = std::filesystem;
using host::DosFolder;
using host::DosFolderQuery;
using host::PathKind;

namespace {

// A query on a file system that is only the paths given, and an
// environment that is only the variables given.
DosFolderQuery query(const std::map<std::string, PathKind>& paths, const std::map<std::string, std::string>& env,
                     const std::string& dir = "", const std::string& data_file = "moduul.s3m") {
  DosFolderQuery q;
  q.project = "pcdemos";
  q.program = "intro";
  q.data_file = data_file;
  q.exe_folder = "/opt/pc/bin";
  q.installed_data = "../share/pcdemos";
  q.current_folder = "/home/ann/music";
  q.dir_option = dir;
  q.env = [env](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  q.kind = [paths](const std::string& path) {
    auto it = paths.find(path);
    return it == paths.end() ? PathKind::kNothing : it->second;
  };
  return q;
}

constexpr PathKind kFile = PathKind::kOther, kFolder = PathKind::kFolder;
const std::map<std::string, std::string> kHome = {{"HOME", "/home/ann"}};

}  // namespace

TEST(DosFolder, TheRuleFirstThatApplies) {
  const std::map<std::string, PathKind> installed = {{"/opt/pc/share/pcdemos/moduul.s3m", kFile}};
  struct Case {
    const char* what;
    DosFolderQuery q;
    std::string folder, why, data_folder;
    bool current, make;
  } cases[] = {
      {"the current folder holds the module", query({{"/home/ann/music/moduul.s3m", kFile}}, kHome),
       "/home/ann/music", "the current folder holds moduul.s3m", "", true, false},
      // What is there is what DOS opens (and refuses): never passed over.
      {"a FIFO or a broken link under its name", query({{"/home/ann/music/moduul.s3m", PathKind::kOther}}, kHome),
       "/home/ann/music", "the current folder holds moduul.s3m", "", true, false},
      {"a folder under its name", query({{"/home/ann/music/moduul.s3m", kFolder}}, kHome), "/home/ann/music",
       "the current folder holds moduul.s3m", "", true, false},
      {"no module: the user's own folder", query(installed, kHome), "/home/ann/.local/share/pcdemos/intro",
       "the current folder has no moduul.s3m: intro's own folder, made on first use", "/opt/pc/share/pcdemos",
       false, true},
      {"XDG_DATA_HOME", query(installed, {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data/ann/"}}),
       "/data/ann/pcdemos/intro", "", "/opt/pc/share/pcdemos", false, true},
      // The base directory rules: a relative or empty XDG_DATA_HOME is ignored.
      {"XDG_DATA_HOME relative", query(installed, {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}}),
       "/home/ann/.local/share/pcdemos/intro", "", "/opt/pc/share/pcdemos", false, true},
      {"XDG_DATA_HOME empty", query(installed, {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}}),
       "/home/ann/.local/share/pcdemos/intro", "", "/opt/pc/share/pcdemos", false, true},
      {"the user's folder holds a module of its own",
       query({{"/home/ann/.local/share/pcdemos/intro/moduul.s3m", kFile}}, kHome),
       "/home/ann/.local/share/pcdemos/intro", "", "", false, true},
      {"the module beside the executable first",
       query({{"/opt/pc/bin/moduul.s3m", kFile}, {"/opt/pc/share/pcdemos/moduul.s3m", kFile}}, kHome),
       "/home/ann/.local/share/pcdemos/intro", "", "/opt/pc/bin", false, true},
      {"no module anywhere", query({}, kHome), "/home/ann/.local/share/pcdemos/intro", "", "", false, true},
      {"--dir, relative", query({{"/home/ann/saves", kFolder}} , kHome, "../saves/"), "/home/ann/saves",
       "--dir names it", "", false, false},
      {"--dir with the module beside the program", query({{"/srv/x", kFolder}, {"/opt/pc/bin/moduul.s3m", kFile}}, {},
                                                         "/srv/x"),
       "/srv/x", "--dir names it", "/opt/pc/bin", false, false},
      {"--dir naming the current folder", query({{"/home/ann/music", kFolder}}, kHome, "."), "/home/ann/music",
       "--dir names it", "", true, false},
      {"a program without a data file", query({}, {}, "", ""), "/home/ann/music",
       "intro reads no data file: the current folder", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DosFolder d = host::chooseDosFolder(c.q);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.folder, c.folder);
    if (!c.why.empty()) {
      EXPECT_EQ(d.why, c.why);
    }
    EXPECT_EQ(d.data_folder, c.data_folder);
    EXPECT_EQ(d.current, c.current);
    EXPECT_EQ(d.make, c.make);
    // The machine gets "" for the current folder (names as the program gives
    // them), the folder otherwise, and the data folder to search.
    const machine::DosFolders m = d.machineFolders();
    EXPECT_EQ(m.current, c.current ? "" : c.folder);
    EXPECT_EQ(m.append, c.data_folder.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.data_folder});
  }
}

TEST(DosFolder, NoFolderToBeHadIsOneLine) {
  struct Case {
    DosFolderQuery q;
    std::string error;
  } cases[] = {
      {query({{"/home/ann/music/notes.txt", kFile}}, kHome, "notes.txt"), "--dir: \"notes.txt\" is not a folder"},
      {query({}, kHome, "gone"), "--dir: \"gone\" is not a folder"},
      {query({}, kHome, "a\nb"), "--dir: \"a\\nb\" is not a folder"},
      {query({}, {{"HOME", "relative"}, {"XDG_DATA_HOME", "also"}}),
       "no folder of the user's own: neither XDG_DATA_HOME nor HOME names a folder from / (--dir DIR names one)"},
      {query({}, {}), "no folder of the user's own: neither XDG_DATA_HOME nor HOME names a folder from / (--dir DIR "
                      "names one)"},
  };
  for (const Case& c : cases) {
    const DosFolder d = host::chooseDosFolder(c.q);
    EXPECT_EQ(d.error, c.error);
    EXPECT_EQ(d.folder, "");
    EXPECT_NE(d.describe().find(c.error), std::string::npos);
  }
}

// The log names the current folder ".", so that the same run from two
// folders logs the same; any other folder whole, with JSON's escapes.
TEST(DosFolder, TheLogAndHelpNameTheFolder) {
  DosFolder here = host::chooseDosFolder(query({{"/home/ann/music/moduul.s3m", kFile}}, kHome));
  EXPECT_EQ(here.logFields(),
            "\"event\":\"dos-folder\",\"folder\":\".\",\"why\":\"the current folder holds moduul.s3m\"");
  DosFolder odd = host::chooseDosFolder(
      query({{"/opt/pc/bin/moduul.s3m", kFile}}, {{"XDG_DATA_HOME", "/x\"y\\z\x01"}}));
  EXPECT_EQ(odd.logFields(), "\"event\":\"dos-folder\",\"folder\":\"/x\\\"y\\\\z\\u0001/pcdemos/intro\",\"why\":\"the "
                             "current folder has no moduul.s3m: intro's own folder, made on first use\","
                             "\"data_folder\":\"/opt/pc/bin\"");
  const std::string help = odd.describe();
  EXPECT_NE(help.find("the DOS current folder is /x\"y\\z\x01/pcdemos/intro\n"), std::string::npos) << help;
  EXPECT_NE(help.find("read from /opt/pc/bin\n"), std::string::npos) << help;
}

// The user's folder is made with its parents, the user's alone; one that is
// there is kept as it is; a file in its place is told.
TEST(DosFolder, TheUsersFolderIsMadeOnFirstUse) {
  testing_pc::ScratchDir scratch;
  DosFolder d;
  d.folder = (scratch / "data/pcdemos/intro").string();
  d.make = true;
  std::string error;
  ASSERT_TRUE(host::makeDosFolder(d, error)) << error;
  struct stat st;
  ASSERT_EQ(::stat(d.folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ofstream(scratch / "data/pcdemos/intro/MIDAS.CFG") << "kept";
  ASSERT_TRUE(host::makeDosFolder(d, error)) << error;
  EXPECT_EQ(testing_pc::slurp(scratch / "data/pcdemos/intro/MIDAS.CFG"), "kept");
  std::ofstream(scratch / "file") << "x";
  d.folder = (scratch / "file").string();
  EXPECT_FALSE(host::makeDosFolder(d, error));
  EXPECT_NE(error.find("something else is in its place"), std::string::npos) << error;
  d.folder = (scratch / "file/intro").string();
  EXPECT_FALSE(host::makeDosFolder(d, error));
  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// The intro started from an empty folder, as a new user starts it: it plays
// the module from beside the executable, keeps MIDAS.CFG in its own folder,
// and the outputs named on the command line land in the shell's folder. A
// second run from another folder uses the same settings file.
TEST(DosFolder, TheIntroRunsFromAnyFolder) {
  testing_pc::ScratchDir scratch;
  const fs::path data = scratch / "data", own = data / "pcdemos/intro";
  const std::string env = "XDG_DATA_HOME='" + data.string() + "' ";
  const std::string run = std::string("'") + INTRO_PATH + "' --headless --keys 0.5:enter --until 3 --log log.json";
  for (const char* where : {"empty", "another"}) {
    SCOPED_TRACE(where);
    const fs::path dir = scratch.folder(where);
    ASSERT_EQ(testing_pc::runIn(dir, env + run + " >out.txt 2>err.txt"), 0) << testing_pc::slurp(dir / "err.txt");
    EXPECT_EQ(testing_pc::slurp(dir / "err.txt"), "");
    const std::string log = testing_pc::slurp(dir / "log.json");
    EXPECT_NE(log.find("\"event\":\"dos-folder\",\"folder\":\"" + own.string() + "\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"data_folder\":\"" + fs::path(INTRO_PATH).parent_path().string() + "\""), std::string::npos);
    EXPECT_NE(log.find("\"file-read\",\"name\":\"moduul.s3m\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"file-opened\",\"name\":\"MIDAS.CFG\""), std::string::npos) << log;
    EXPECT_EQ(testing_pc::slurp(own / "MIDAS.CFG").rfind("SoundKit setup ", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "MIDAS.CFG"));
  }
  // --dir names the folder outright; --help tells which one a run would use.
  const fs::path mine = scratch.folder("mine"), shell = scratch.folder("shell");
  ASSERT_EQ(testing_pc::runIn(shell, env + run + " --dir ../mine >out.txt 2>err.txt"), 0)
      << testing_pc::slurp(shell / "err.txt");
  EXPECT_EQ(testing_pc::slurp(mine / "MIDAS.CFG").rfind("SoundKit setup ", 0), 0u);
  EXPECT_TRUE(fs::exists(shell / "log.json"));
  ASSERT_EQ(testing_pc::runIn(shell, env + "'" + INTRO_PATH + "' --help >help.txt"), 0);
  EXPECT_NE(testing_pc::slurp(shell / "help.txt").find("the DOS current folder is " + own.string() + "\n"),
            std::string::npos)
      << testing_pc::slurp(shell / "help.txt");
  ASSERT_EQ(testing_pc::runIn(shell, env + "'" + INTRO_PATH + "' --dir nowhere 2>err.txt"), 2);
  EXPECT_EQ(testing_pc::slurp(shell / "err.txt"), "intro: --dir: \"nowhere\" is not a folder\n");
}
