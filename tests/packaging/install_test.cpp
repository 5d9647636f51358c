// The install and the Debian package, as a new user meets them: the build
// that exists installed into a scratch prefix (and through DESTDIR), and
// packaged and installed with dpkg into a scratch root; from each, both
// programs run headless from folders that hold none of their files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "common/shell.h"

namespace fs = std::filesystem;
using testing_pc::runIn;
using testing_pc::slurp;

namespace {

const std::string kBuild = BUILD_DIR;

// Whether a program is on PATH.
bool have(const std::string& program) { return std::system(("command -v " + program + " >/dev/null").c_str()) == 0; }

// The files every install holds, under its prefix.
const char* const kLayout[] = {
    "bin/intro",
    "bin/bbsad",
    "share/pcdemos/moduul.s3m",
    "share/man/man6/intro.6.gz",
    "share/man/man6/bbsad.6.gz",
    "share/applications/pcdemos-intro.desktop",
    "share/applications/pcdemos-bbsad.desktop",
    "share/icons/hicolor/96x96/apps/pcdemos-intro.png",
    "share/icons/hicolor/96x96/apps/pcdemos-bbsad.png",
    "share/doc/pcdemos/copyright",
    "share/doc/pcdemos/LICENSE",
    "share/doc/pcdemos/LICENSE.LGPL-2.1",
    "share/doc/pcdemos/changelog.gz",
};

void expectLayout(const fs::path& prefix) {
  for (const char* file : kLayout) EXPECT_TRUE(fs::is_regular_file(prefix / file)) << prefix / file;
  EXPECT_EQ(slurp(prefix / "share/pcdemos/moduul.s3m"), slurp(kBuild + "/run/moduul.s3m"));
  // The page's static files, when the web build is there.
  if (fs::exists(kBuild + "/web/index.html")) {
    EXPECT_EQ(slurp(prefix / "share/pcdemos/web/index.html"), slurp(kBuild + "/web/index.html"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/pcdemos/web/intro.wasm"));
  }
  for (const char* program : {"intro", "bbsad"}) {
    const std::string entry = slurp(prefix / "share/applications" / (std::string("pcdemos-") + program + ".desktop"));
    EXPECT_NE(entry.find(std::string("\nExec=") + program + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\nIcon=pcdemos-") + program + "\n"), std::string::npos) << entry;
  }
}

// Both installed programs, run from folders of their own with the user's
// folders under `home`: the intro plays its module from the installed data
// folder and keeps MIDAS.CFG in its own folder, which a run from another
// folder uses again; the advert leaves its closing line.
void runInstalled(const testing_pc::ScratchDir& scratch, const fs::path& prefix) {
  const fs::path data = scratch / "data", own = data / "pcdemos/intro";
  const std::string env = "XDG_DATA_HOME='" + data.string() + "' ";
  for (const char* where : {"first", "second"}) {
    SCOPED_TRACE(where);
    const fs::path dir = scratch.folder(where);
    ASSERT_EQ(runIn(dir, env + "'" + (prefix / "bin/intro").string() +
                             "' --headless --keys 0.5:enter --until 3 --log log.json >out.txt 2>err.txt"),
              0)
        << slurp(dir / "err.txt");
    const std::string log = slurp(dir / "log.json");
    EXPECT_NE(log.find("\"folder\":\"" + own.string() + "\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"data_folder\":\"" + (prefix / "share/pcdemos").string() + "\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"file-read\",\"name\":\"moduul.s3m\""), std::string::npos) << log;
    EXPECT_EQ(slurp(own / "MIDAS.CFG").rfind("SoundKit setup ", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "MIDAS.CFG"));
  }
  ASSERT_EQ(runIn(scratch.path(), "'" + (prefix / "bin/intro").string() + "' --version >version.txt"), 0);
  EXPECT_EQ(slurp(scratch / "version.txt").rfind("intro (pcdemos) " PROJECT_VERSION "\nlibopenmpt ", 0), 0u);
  const fs::path dir = scratch.folder("advert");
  ASSERT_EQ(runIn(dir, env + "'" + (prefix / "bin/bbsad").string() + "' --headless --keys 12:esc --text t.txt >out.txt"),
            0);
  EXPECT_NE(slurp(dir / "t.txt").find("FUNGOLATRIUM BBS: "), std::string::npos) << slurp(dir / "t.txt");
}

std::vector<std::string> splitDepends(const std::string& field) {
  std::vector<std::string> names;
  std::stringstream s(field);
  std::string item;
  while (std::getline(s, item, ',')) {
    const size_t start = item.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    names.push_back(item.substr(start, item.find_first_of(" (", start) - start));
  }
  return names;
}

}  // namespace

TEST(Install, APrefixHoldsTheLayoutAndTheProgramsRunFromAnyFolder) {
  testing_pc::ScratchDir scratch;
  const fs::path prefix = scratch / "prefix";
  ASSERT_EQ(runIn(scratch.path(), std::string("'") + CMAKE_COMMAND_PATH + "' --install '" + kBuild + "' --prefix '" +
                                      prefix.string() + "' >install.txt 2>&1"),
            0)
      << slurp(scratch / "install.txt");
  expectLayout(prefix);
  ASSERT_EQ(runIn(scratch.path(), "gzip -dc '" + (prefix / "share/man/man6/intro.6.gz").string() + "' >intro.6"), 0);
  EXPECT_NE(slurp(scratch / "intro.6").find(".TH INTRO 6 \"\" \"pcdemos " PROJECT_VERSION "\""), std::string::npos);
  runInstalled(scratch, prefix);

  // DESTDIR: the same tree under a staging root, which runs where it lies.
  const fs::path dest = scratch / "dest";
  ASSERT_EQ(runIn(scratch.path(), "DESTDIR='" + dest.string() + "' '" + CMAKE_COMMAND_PATH + "' --install '" + kBuild +
                                      "' --prefix /usr >install.txt 2>&1"),
            0)
      << slurp(scratch / "install.txt");
  expectLayout(dest / "usr");
  runInstalled(scratch, dest / "usr");
}

TEST(Package, InstallsIntoAScratchRootAndRunsThere) {
  for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps"})
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (Debian's dpkg-dev)";
  testing_pc::ScratchDir scratch;
  ASSERT_EQ(runIn(scratch.path(), std::string("'") + CPACK_COMMAND_PATH + "' -G DEB --config '" + kBuild +
                                      "/CPackConfig.cmake' -B pkg >cpack.txt 2>&1"),
            0)
      << slurp(scratch / "cpack.txt");
  std::vector<fs::path> debs;
  for (const auto& e : fs::directory_iterator(scratch / "pkg"))
    if (e.path().extension() == ".deb") debs.push_back(e.path());
  ASSERT_EQ(debs.size(), 1u);
  const fs::path deb = debs[0];
  EXPECT_EQ(deb.filename().string().rfind("pcdemos_" PROJECT_VERSION "_", 0), 0u) << deb;

  // Its dependencies are the shared libraries the programs are linked with,
  // each a package of this machine that holds a library.
  ASSERT_EQ(runIn(scratch.path(), "dpkg-deb -f '" + deb.string() + "' Depends >depends.txt"), 0);
  const std::vector<std::string> depends = splitDepends(slurp(scratch / "depends.txt"));
  for (const char* needed : {"libsdl2-2.0-0", "libopenmpt0", "libsndfile1", "libpng16-16", "libc6"})
    EXPECT_NE(std::find(depends.begin(), depends.end(), needed), depends.end()) << needed;
  for (const std::string& name : depends) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.find("-dev"), std::string::npos);
    EXPECT_EQ(runIn(scratch.path(), "dpkg -L " + name + " | grep -q '/lib.*\\.so\\.'"), 0) << "holds no library";
  }

  // dpkg -i into a root of its own, whose database knows no other package
  // (the programs then run with this machine's libraries). Without root,
  // dpkg cannot give the files their owner: the package is unpacked instead.
  const fs::path root = scratch / "root";
  fs::create_directories(root / "var/lib/dpkg/info");
  fs::create_directories(root / "var/lib/dpkg/updates");
  std::ofstream(root / "var/lib/dpkg/status").close();
  if (geteuid() == 0) {
    ASSERT_EQ(runIn(scratch.path(), "dpkg --root='" + root.string() + "' --force-depends --log=/dev/null -i '" +
                                        deb.string() + "' >dpkg.txt 2>&1"),
              0)
        << slurp(scratch / "dpkg.txt");
    ASSERT_EQ(runIn(scratch.path(), "dpkg --root='" + root.string() + "' -s pcdemos >status.txt"), 0);
    EXPECT_NE(slurp(scratch / "status.txt").find("Status: install ok installed"), std::string::npos);
  } else {
    std::printf("[  NOTE    ] not root: the package is unpacked with dpkg-deb -x, not installed with dpkg -i\n");
    ASSERT_EQ(runIn(scratch.path(), "dpkg-deb -x '" + deb.string() + "' '" + root.string() + "'"), 0);
  }
  expectLayout(root / "usr");
  runInstalled(scratch, root / "usr");

  // Debian's own checks, where lintian is installed: no errors.
  if (!have("lintian")) {
    std::printf("[  NOTE    ] lintian is not installed: the package is not checked by it\n");
    return;
  }
  EXPECT_EQ(runIn(scratch.path(), "lintian --fail-on error '" + deb.string() + "' >lintian.txt 2>&1"), 0)
      << slurp(scratch / "lintian.txt");
}
