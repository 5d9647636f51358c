// The host's command line.
#include <gtest/gtest.h>

#include "host/options.h"

using host::HostOptions;
using host::KeyEvent;

namespace {

// Holds the parser to exact values, refusals and help text. The helper puts a program name ahead
// of the arguments and passes them to host::parseOptions, which fills the caller's options and
// error line. Other tests call parseKeys, usage and quoted directly. Times are compared as whole
// nanoseconds, so a rounding slip in reading decimals shows up.
bool parse(std::vector<std::string> args, HostOptions& o, std::string& error) {
  std::vector<char*> argv{const_cast<char*>("intro")};
  for (auto& a : args) argv.push_back(a.data());
  return host::parseOptions(int(argv.size()), argv.data(), o, error);
}

}  // namespace

TEST(HostOptions, KeyScripts) {
  std::vector<KeyEvent> keys;
  std::string error;
  // The suffix picks the kind: none is a tap, + a press and - a release, so esc here goes down at
  // 12 s and is let go at 12.4 s.
  ASSERT_TRUE(host::parseKeys("0.5:enter,12:esc+,12.4:esc-,13:up,14:A", keys, error)) << error;
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].at_ns, 500'000'000u);
  EXPECT_EQ(keys[0].scan, 0x1C);
  EXPECT_EQ(keys[0].kind, KeyEvent::kTap);
  EXPECT_EQ(keys[1].scan, 0x01);
  EXPECT_EQ(keys[1].kind, KeyEvent::kPress);
  EXPECT_EQ(keys[2].at_ns, 12'400'000'000u);
  EXPECT_EQ(keys[2].kind, KeyEvent::kRelease);
  EXPECT_EQ(keys[3].scan, 0x48);
  // Scan code 0x48 is also the keypad's 8; the extended flag is what makes it the arrow key.
  EXPECT_TRUE(keys[3].extended);
  // The script said "A" in upper case and gets the same key as "a".
  EXPECT_EQ(keys[4].scan, 0x1E);
}

TEST(HostOptions, WrongCommandLinesAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"},        {"--until"},           {"--until", "soon"},     {"--until", "-3"},
      {"--shot", "3"},         {"--shot", "x=a.png"}, {"--keys", "1:nokey"},   {"--keys", "enter"},
      {"--start-time", "25:00:00"}, {"--start-time", "12:00"}, {"--speed", "0"}, {"--scale", "99"},
      {"--seek", "later"},     {"--present", "smooth"}, {"--record"},
      {"--video-size", "4k"},  {"--video-size", "63x48"}, {"--video-size", "1920x"}, {"--video-size", "+960x720"},
      {"--video-fps", "50"},   {"--look", "tv"},      {"--scale-filter", "linear"},
  };
  for (const auto& args : bad) {
    // Fresh objects for each line, so an error left by the previous one cannot pass for this
    // one's.
    HostOptions o;
    std::string error;
    EXPECT_FALSE(parse(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty());
    // The reason must fit on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(HostOptions, EveryOptionOfTheCommandLine) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--headless", "--until", "30", "--shot", "2.5=a.png", "--shot", "3=b.png",
                     "--frame-hashes", "h.txt", "--wav", "s.wav", "--text", "t.txt", "--log", "l.json",
                     "--start-time", "23:59:30", "--speed", "2", "--fullscreen", "--scale", "2",
                     "--record", "r.mkv", "--seek", "41.5", "--present", "blend", "--video-size", "1440p",
                     "--video-fps", "70", "--look", "crt-grille", "--scale-filter", "nearest"},
                    o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(*o.until_ns, 30'000'000'000u);
  // A repeated --shot adds to the list in the order given.
  ASSERT_EQ(o.shots.size(), 2u);
  EXPECT_EQ(o.shots[0].at_ns, 2'500'000'000u);
  EXPECT_EQ(o.shots[1].path, "b.png");
  EXPECT_EQ(o.frame_hashes, "h.txt");
  EXPECT_EQ(o.wav, "s.wav");
  EXPECT_EQ(o.text, "t.txt");
  EXPECT_EQ(o.log, "l.json");
  // 23:59:30 is 82800 + 3540 + 30 = 86370 seconds after midnight.
  EXPECT_EQ(*o.start_seconds, 23u * 3600 + 59 * 60 + 30);
  EXPECT_EQ(o.speed, 2.0);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_EQ(o.scale, 2);
  EXPECT_EQ(o.record, "r.mkv");
  EXPECT_EQ(*o.seek_ns, 41'500'000'000u);
  EXPECT_EQ(o.present, host::Present::kBlend);
  // The short name gives the height, and the width follows at 4:3: 1440 * 4 / 3 = 1920.
  EXPECT_EQ(o.video_size, (host::VideoSize{1920, 1440}));
  EXPECT_EQ(o.video_fps, 70);
  EXPECT_EQ(o.look, host::Look::kCrtGrille);
  EXPECT_EQ(o.scale_filter, host::ScaleFilter::kNearest);
  HostOptions p;
  ASSERT_TRUE(parse({"--video-size", "8192x64", "--look", "plain"}, p, error)) << error;
  EXPECT_EQ(p.video_size, (host::VideoSize{8192, 64}));
  EXPECT_EQ(p.look, host::Look::kPlain);
}

TEST(HostOptions, HelpHasALineForEveryOption) {
  const std::string text = host::usage("intro");
  for (const char* option : {"--headless", "--keys", "--until", "--shot", "--frame-hashes", "--wav", "--text", "--log",
                             "--opl", "--record", "--seek", "--present", "--start-time", "--speed", "--fullscreen",
                             "--scale", "--video-size", "--video-fps", "--look", "--scale-filter", "--help"}) {
    // The space after the name matters: without it "--scale" would be found inside
    // "--scale-filter" and its own line could vanish unnoticed.
    EXPECT_NE(text.find(std::string(option) + " "), std::string::npos) << option;
  }
  // A default-built HostOptions pins what applies when these options are not given.
  EXPECT_EQ(HostOptions().present, host::Present::kNewest);
  EXPECT_EQ(HostOptions().scale_filter, host::ScaleFilter::kSharp);
}

// Values are plain decimals read exactly, up to their limits.
TEST(HostOptions, ValuesAtTheirLimitsAreReadExactly) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--until", "9999999.999999999", "--seek", "0.1", "--shot", "007.25=a.png", "--start-time",
                     "00:00:00", "--speed", "0.05", "--scale", "16", "--keys", "0:a,0.000000001:b"},
                    o, error))
      << error;
  // This number is odd and above 2^53, so a double cannot hold it: reading the value through
  // floating point would give 10'000'000'000'000'000 instead.
  EXPECT_EQ(*o.until_ns, 9'999'999'999'999'999u);
  EXPECT_EQ(*o.seek_ns, 100'000'000u);
  EXPECT_EQ(o.shots[0].at_ns, 7'250'000'000u);
  EXPECT_EQ(*o.start_seconds, 0u);
  EXPECT_EQ(o.speed, 0.05);
  EXPECT_EQ(o.scale, 16);
  // One nanosecond, the ninth decimal place, is still kept.
  EXPECT_EQ(o.keys[1].at_ns, 1u);
  HostOptions p;
  ASSERT_TRUE(parse({"--start-time", "23:59:59", "--speed", "100", "--scale", "1"}, p, error)) << error;
  // The last second of the day: 24 * 3600 - 1.
  EXPECT_EQ(*p.start_seconds, 86399u);
  EXPECT_EQ(p.speed, 100.0);
  EXPECT_EQ(p.scale, 1);
}

TEST(HostOptions, ErrorLinesQuoteTheValueReadably) {
  // Bytes outside ASCII are escaped one at a time, so the two bytes of one UTF-8 letter become two
  // hex escapes.
  EXPECT_EQ(host::quoted("a\nb\"\\\x1b\xc3\xa4"), "\"a\\nb\\\"\\\\\\x1B\\xC3\\xA4\"");
  // A long value is cut after 40 characters, and its full length in bytes follows the closing
  // quote.
  EXPECT_EQ(host::quoted(std::string(100'000, 'x')), "\"" + std::string(40, 'x') + "...\" (100000 bytes)");
  // An unknown key is told with the names there are.
  HostOptions o;
  std::string error;
  EXPECT_FALSE(parse({"--keys", "1:enterr"}, o, error));
  // The spaces around names such as " esc " make them match as separate words, not as part of a
  // longer one.
  for (const char* names : {"\"enterr\"", "a-z", "0-9", "f1-f12", " esc ", " enter ", " space ", " pgdn "})
    EXPECT_NE(error.find(names), std::string::npos) << names << " in " << error;
}
