// The command line in the forms people type: --opt=value beside --opt value,
// and "--" ending the options; the same checks and lines either way.
#include <gtest/gtest.h>

#include <sstream>

#include "host/options.h"
#include "tests/common/scratch_dir.h"
#include "tests/common/shell.h"

namespace {

using Args = std::vector<std::string>;

// Feeds command lines to host::parseOptions and compares the outcomes as text. The helper flattens
// the parsed options into one string, kept in Parsed beside the success flag and the error line,
// so two spellings agree when their strings match. Accepted pairs are compared on that string,
// refused pairs on the error, and a table of single command lines pins exact wording. The last
// test runs a built program through the shell and reads the files it leaves.
struct Parsed {
  bool ok;
  std::string error, options;
};

// What a command line gives: every field, as text, or the error.
Parsed parse(Args args) {
  std::vector<char*> argv{const_cast<char*>("intro")};
  // The pointers lead into the strings of args, which is a by-value copy and so stays alive and
  // writable through the parse. No null pointer closes argv; the count passed is its only end.
  for (auto& a : args) argv.push_back(a.data());
  host::HostOptions o;
  Parsed p;
  p.ok = host::parseOptions(int(argv.size()), argv.data(), o, p.error);
  std::ostringstream s;
  s << o.headless << o.fullscreen << o.help << o.version << " keys";
  // Key "0.5:enter" comes out as "500000000:28/" and the number of its kind.
  for (const host::KeyEvent& k : o.keys) s << " " << k.at_ns << ":" << int(k.scan) << "/" << int(k.kind);
  // The dash keeps an option that was not given apart from one given as zero.
  s << " until " << (o.until_ns ? std::to_string(*o.until_ns) : "-") << " shots";
  for (const host::Shot& shot : o.shots) s << " " << shot.at_ns << "=" << shot.path;
  s << " files " << o.frame_hashes << "|" << o.wav << "|" << o.text << "|" << o.log << "|" << o.opl << "|"
    << o.record << "|" << o.dir << " seek " << (o.seek_ns ? std::to_string(*o.seek_ns) : "-") << " present "
    << int(o.present) << " start " << (o.start_seconds ? std::to_string(*o.start_seconds) : "-") << " speed "
    << o.speed << " scale " << o.scale;
  p.options = s.str();
  return p;
}

}  // namespace

TEST(OptionForms, AValueAfterAnEqualsSignIsTheSameOption) {
  // The spaced form stands first in each row, the glued one second. The last row instead shows
  // that a closing "--" adds nothing.
  const Args taken[][2] = {
      {{"--keys", "0.5:enter,12:esc+"}, {"--keys=0.5:enter,12:esc+"}},
      {{"--until", "30"}, {"--until=30"}},
      {{"--shot", "2.5=a.png"}, {"--shot=2.5=a.png"}},  // the name ends at the first '='
      {{"--frame-hashes", "h.txt"}, {"--frame-hashes=h.txt"}},
      {{"--wav", "s=1.wav"}, {"--wav=s=1.wav"}},
      {{"--text", "t.txt"}, {"--text=t.txt"}},
      {{"--log", "l.json"}, {"--log=l.json"}},
      {{"--opl", "o.dro"}, {"--opl=o.dro"}},
      {{"--record", "r.mkv"}, {"--record=r.mkv"}},
      {{"--seek", "41.5"}, {"--seek=41.5"}},
      {{"--present", "blend"}, {"--present=blend"}},
      {{"--dir", "saves"}, {"--dir=saves"}},
      {{"--start-time", "23:59:30"}, {"--start-time=23:59:30"}},
      {{"--speed", "2.5"}, {"--speed=2.5"}},
      {{"--scale", "3"}, {"--scale=3"}},
      {{"--keys", ""}, {"--keys="}},
      // A value that begins with "--" is a value all the same.
      {{"--wav", "--until=3"}, {"--wav=--until=3"}},
      {{"--headless", "--"}, {"--headless"}},
  };
  for (const auto& pair : taken) {
    SCOPED_TRACE(pair[1][0]);
    const Parsed spaced = parse(pair[0]), glued = parse(pair[1]);
    EXPECT_TRUE(spaced.ok) << spaced.error;
    EXPECT_TRUE(glued.ok) << glued.error;
    EXPECT_EQ(glued.options, spaced.options);
    // An empty key script leaves the options as they are by default, so only rows with a non-empty
    // last argument can be told from an empty command line. An option whose field is not written
    // by parse would fail here.
    if (!pair[0].back().empty()) {
      EXPECT_NE(glued.options, parse({}).options);  // the option was taken
    }
  }
}

// The strict checks hold in both forms, with the same line.
TEST(OptionForms, WrongValuesAreToldTheSameEitherWay) {
  // An empty value is refused for these options, though "--keys" accepts one.
  const Args refused[][2] = {
      {{"--until", "soon"}, {"--until=soon"}},
      {{"--until", ""}, {"--until="}},
      {{"--seek", "-1"}, {"--seek=-1"}},
      {{"--shot", "3"}, {"--shot=3"}},
      {{"--keys", "1:nokey"}, {"--keys=1:nokey"}},
      {{"--start-time", "24:00:00"}, {"--start-time=24:00:00"}},
      {{"--speed", "0"}, {"--speed=0"}},
      {{"--scale", "17"}, {"--scale=17"}},
      {{"--present", "smooth"}, {"--present=smooth"}},
      {{"--dir", ""}, {"--dir="}},
  };
  for (const auto& pair : refused) {
    SCOPED_TRACE(pair[1][0]);
    const Parsed spaced = parse(pair[0]), glued = parse(pair[1]);
    EXPECT_FALSE(spaced.ok);
    EXPECT_FALSE(glued.ok);
    EXPECT_EQ(glued.error, spaced.error);
  }
  // A flag refuses even the empty value in "--version=". An unknown name is quoted with its whole
  // argument, and a line break inside an argument is shown as a backslash and n, which keeps the
  // error on one line.
  struct Case {
    Args args;
    std::string error;
  } cases[] = {
      {{"--headless=yes"}, "--headless takes no value: \"--headless=yes\""},
      {{"--version="}, "--version takes no value: \"--version=\""},
      {{"--frobnicate=3"}, "unknown option \"--frobnicate=3\" (try --help)"},
      {{"--=3"}, "unknown option \"--=3\" (try --help)"},
      {{"-h=1"}, "unknown option \"-h=1\" (try --help)"},
      {{"--", "--headless"}, "unexpected argument \"--headless\" after -- (the programs take no other arguments)"},
      {{"--headless", "--", "a\nb"}, "unexpected argument \"a\\nb\" after -- (the programs take no other arguments)"},
      {{"--until"}, "--until needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }
}

// As typed in a shell: the glued forms run, the output lands in the shell's
// folder, and "--" closes the line.
TEST(OptionForms, TheProgramTakesThem) {
  testing_pc::ScratchDir scratch;
  // The output names are relative, so they land in the scratch folder only because the shell runs
  // there. The quotes keep a program path with spaces in one piece.
  ASSERT_EQ(testing_pc::runIn(scratch.path(), std::string("'") + BBSAD_PATH +
                                                  "' --headless --until=2 --text=screen.txt --log=log.json -- "
                                                  ">out.txt 2>err.txt"),
            0)
      << testing_pc::slurp(scratch / "err.txt");
  // Any output to stderr fails the test, even when the exit code is 0.
  EXPECT_EQ(testing_pc::slurp(scratch / "err.txt"), "");
  EXPECT_TRUE(std::filesystem::exists(scratch / "screen.txt"));
  EXPECT_NE(testing_pc::slurp(scratch / "log.json").find("\"host-stop\""), std::string::npos);
}
