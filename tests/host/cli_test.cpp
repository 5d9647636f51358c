// Wrong command lines as a new user types them: each one ends the program
// with exit code 2 and exactly one readable line on standard error.
#include <gtest/gtest.h>

#include <filesystem>

#include "child_process.h"

using testing_host::ChildRun;

namespace {

using Args = std::vector<std::string>;

const std::string kHuge(100'000, '7');

// An argument as a failure message shows it: control bytes as '?', cut.
std::string printable(const std::string& a) {
  std::string s;
  for (char c : a.substr(0, 30)) s += (c >= 0x20 && c < 0x7F) ? c : '?';
  return a.size() > 30 ? s + "..." : s;
}

const std::vector<Args> kBadLines = {
    // --start-time: HH:MM:SS, two digits each, in range.
    {"--start-time", "4294967297:30:00"}, {"--start-time", " 1: 2: 3"}, {"--start-time", "+1:+2:+3"},
    {"--start-time", "1:2:3"}, {"--start-time", "24:00:00"}, {"--start-time", "23:60:00"},
    {"--start-time", "23:59:60"}, {"--start-time", "12:00"}, {"--start-time", "12:00:00:00"},
    {"--start-time", "12:00:00 "}, {"--start-time", "-1:00:00"}, {"--start-time", "\xEF\xBC\x91\xEF\xBC\x92:00:00"},
    {"--start-time", ""},
    // Seconds: plain decimals, under 10000000, no finer than a nanosecond.
    {"--until", "-1"}, {"--until", "+5"}, {"--until", " 5"}, {"--until", "5 "}, {"--until", "1e3"},
    {"--until", "0x10"}, {"--until", "inf"}, {"--until", "nan"}, {"--until", "10000000"},
    {"--until", "18446744073709551617"}, {"--until", "1."}, {"--until", ".5"}, {"--until", "1.2.3"},
    {"--until", "1,5"}, {"--until", ""}, {"--until", "1.0000000001"}, {"--until", kHuge},
    {"--seek", "-0"}, {"--seek", "nan"}, {"--seek", "1e9"},
    {"--shot", "=a.png"}, {"--shot", "3"}, {"--shot", "3="}, {"--shot", "-1=a.png"}, {"--shot", "inf=a.png"},
    {"--shot", " 1=a.png"},
    // --speed and --scale.
    {"--speed", "0"}, {"--speed", "0.04"}, {"--speed", "100.1"}, {"--speed", "+2"}, {"--speed", " 2"},
    {"--speed", "0x10"}, {"--speed", "inf"}, {"--speed", "nan"}, {"--speed", "1e1"}, {"--speed", "-1"},
    {"--speed", "2x"}, {"--speed", "\t2"},
    {"--scale", "0"}, {"--scale", "17"}, {"--scale", "+2"}, {"--scale", " 2"}, {"--scale", "2.0"},
    {"--scale", "0x2"}, {"--scale", "4294967298"}, {"--scale", "-1"},
    // --keys: times as above, known key names.
    {"--keys", "1:nokey"}, {"--keys", "enter"}, {"--keys", "-1:enter"}, {"--keys", "+1:enter"},
    {"--keys", " 1:enter"}, {"--keys", "1e1:enter"}, {"--keys", "inf:esc"}, {"--keys", "1:esc*"},
    {"--keys", "1:"}, {"--keys", ":enter"}, {"--keys", "0.5:enter,4294967297:esc"}, {"--keys", "1:a\nb"},
    {"--keys", "1:" + kHuge},
    // Output names: never empty; a recording's names a container it writes.
    {"--wav", ""}, {"--log", ""}, {"--text", ""}, {"--frame-hashes", ""}, {"--opl", ""}, {"--record", ""},
    {"--record", "rec"}, {"--record", "r.webm"}, {"--record", "r.gif"}, {"--record", "r.wav"}, {"--record", "r.mkv.part"},
    // Control characters, unknown options, missing values.
    {"--until", "a\nb"}, {"--start-time", "\x1b[31m"}, {"--present", "smooth\r\n"}, {"--frobnicate"},
    {"--until=5s"}, {"--until="}, {"--headless=yes"}, {"--", "--until", "5"}, {"-x"}, {""}, {"\x1b[2J"},
    {"--" + kHuge}, {"--until"}, {"--keys"}, {"--record"},
};

}  // namespace

TEST(CommandLine, EveryWrongLineIsExitCode2AndOneLine) {
  EXPECT_GE(kBadLines.size(), 50u);
  testing_pc::ScratchDir scratch;
  const std::filesystem::path dir = testing_host::freshFolder(scratch, "cli", false);
  for (const Args& args : kBadLines) {
    std::string shown;
    for (const std::string& a : args) shown += printable(a) + " ";
    SCOPED_TRACE(shown);
    // Headless, a line that is wrongly taken ends soon too (exit code 3 at
    // the set-up screen, where no key comes).
    Args line = {"--headless"};
    line.insert(line.end(), args.begin(), args.end());
    ChildRun r = testing_host::runChild(INTRO_PATH, line, dir, 10);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    if (r.err.empty()) continue;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("intro: ", 0), 0u) << r.err;
    EXPECT_LE(r.err.size(), 400u) << r.err.substr(0, 400);
    for (char c : r.err.substr(0, r.err.size() - 1)) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(uint8_t(c));
  }
}

// The advert shows until Esc: a headless run of it says so, before the run,
// unless it has an end (--until, or Esc pressed in its script).
TEST(CommandLine, AHeadlessShowUntilEscNeedsAnEnd) {
  testing_pc::ScratchDir scratch;
  const std::filesystem::path dir = testing_host::freshFolder(scratch, "end", false);
  struct Case {
    Args args;
    int code;
  };
  const Case cases[] = {
      {{}, 2},
      {{"--keys", "5:esc-"}, 2},       // a release alone is no end
      {{"--keys", "5:escape+"}, 0},
      {{"--keys", "5:ESC"}, 0},
      {{"--until", "1"}, 0},
  };
  for (const Case& c : cases) {
    Args line = {"--headless", "--wav", "out.wav"};
    line.insert(line.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.empty() ? "no end" : c.args[0] + " " + c.args[1]);
    ChildRun r = testing_host::runChild(BBSAD_PATH, line, dir, 60);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 2) {
      EXPECT_EQ(r.err,
                "bbsad: a headless run of bbsad needs an end: --until SECONDS, or Esc in --keys (like --keys 20:esc);"
                " it shows until Esc\n");
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".child-", 0), 0u) << "made " << entry.path();
    }
  }
}
