// The host's key scripts and command lines, random and damaged: never a
// crash, a refusal always one line with a reason, and what is taken within
// the ranges the options allow; an undamaged script reads back as written.
#include <cmath>
#include <string>
#include <vector>

#include "guard.h"
#include "host/keys.h"
#include "host/options.h"

namespace {

using guards::Random;

// A refusal is one line that a terminal shows as it is: the messages quote
// what they were given with its control bytes escaped, so none is in it.
::testing::AssertionResult RefusalFitsOneLine(const std::string& error, const std::string& /*input*/) {
  if (error.empty()) return ::testing::AssertionFailure() << "a refusal without a reason";
  // Read as unsigned char, so that bytes from 0x80 up count as 128 to 255 and pass; as a signed
  // char they would be negative and fall under 0x20.
  for (unsigned char c : error)
    if (c < 0x20 || c == 0x7F)
      return ::testing::AssertionFailure() << "control byte " << int(c) << " in the refusal: " << error;
  return ::testing::AssertionSuccess();
}

// Each name has to be one host::keyByName finds, since GoodScript reads the scan code through the
// returned pointer at once.
const std::vector<std::string> kKeyNames = {"esc",   "enter", "space", "tab",  "up",   "down", "left",  "right",
                                            "a",     "z",     "0",     "9",    "f1",   "f10",  "f12",   "pgup",
                                            "pgdn",  "ctrl",  "alt",   "shift", "kp5", "home", "delete", "minus"};

// Bytes a damaged script or argument is made of: what scripts hold, and
// what they should not.
char OddByte(Random& r) {
  static const std::string kBytes = "0123456789.:,+-eE xX=/\\'\"%\t\n\r\x1b\x7f\x80\xff\xe9";
  // One byte in eight is drawn from 1 to 255. Zero is left out here and in kBytes: the command
  // lines go to the parser as C strings, which a zero byte would end early.
  return r.oneIn(8) ? char(r.between(1, 255)) : kBytes[r.below(kBytes.size())];
}

// Makes one edit at one place. An empty string gets place 0, because Random::below(0) throws; the
// edits that need a byte to work on then do nothing, while the inserts still add text.
void Mutate(std::string& s, Random& r) {
  const size_t at = s.empty() ? 0 : r.below(s.size());
  switch (r.below(5)) {
    case 0:
      if (!s.empty()) s[at] = OddByte(r);
      break;
    case 1: s.insert(at, 1, OddByte(r)); break;
    case 2:
      // erase() stops at the end of the string, so a count of 4 near the end is fine.
      if (!s.empty()) s.erase(at, r.between(1, 4));
      break;
    case 3: s.insert(at, r.pick(std::vector<std::string>{",", ",,", ":", "+", "-", "1e308", "nan", "-0", "1e-9"})); break;
    // The place is below the length, so a string that is not empty loses at least its last byte,
    // and at place 0 all of it.
    default: s = s.substr(0, at); break;
  }
}

struct Script {
  std::string text;
  std::vector<host::KeyEvent> events;  // what it says
};

// Builds the text and the events it stands for side by side from the same draws, so that the test
// can compare without a second parser. The times are not sorted, and the test compares by
// position, so the parser has to keep the written order.
Script GoodScript(Random& r) {
  Script s;
  for (int n = int(r.between(1, 6)); n > 0; --n) {
    host::KeyEvent e;
    const int64_t ms = r.between(0, 600000);
    char seconds[32];
    // The milliseconds need their leading zeros: 12045 ms becomes "12.045" and 12045000000 ns,
    // where "12.45" would mean 12450 ms.
    std::snprintf(seconds, sizeof seconds, "%lld.%03lld", (long long)(ms / 1000), (long long)(ms % 1000));
    e.at_ns = machine::ns_t(ms) * 1'000'000;
    e.name = r.pick(kKeyNames);
    const host::PcKey* key = host::keyByName(e.name);
    e.scan = key->scan;
    e.extended = key->extended;
    // Takes the kinds to be numbered 0 to 2; the one that is neither kPress nor kRelease is
    // written without a suffix.
    e.kind = host::KeyEvent::Kind(r.below(3));
    const char* suffix = e.kind == host::KeyEvent::kPress ? "+" : e.kind == host::KeyEvent::kRelease ? "-" : "";
    std::string name = e.name;
    if (r.oneIn(4)) name[0] = char(std::toupper(uint8_t(name[0])));  // names in any case
    if (!s.text.empty()) s.text += ",";
    s.text += std::string(seconds) + ":" + name + suffix;
    s.events.push_back(e);
  }
  return s;
}

// Counts the stretches between commas that are not empty, which is how many keys an accepted
// script must give. "a,,b" counts 2: the stretch from 2 to the comma at 2 is empty and adds
// nothing. At the last stretch the next start is one past the size, which ends the loop.
size_t Items(const std::string& list) {
  size_t items = 0;
  for (size_t from = 0; from <= list.size();) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    items += comma > from;
    from = comma + 1;
  }
  return items;
}

TEST(CommandLineGuard, KeyScripts) {
  int taken = 0, refused = 0;
  for (guards::Case c : guards::Cases(3000)) {
    SCOPED_TRACE(c.replay());
    Random& r = c.random;
    Script script = GoodScript(r);
    std::string text = script.text;
    const int damage = r.oneIn(4) ? 0 : int(r.between(1, 4));
    if (r.oneIn(8)) {
      text.clear();  // made up from nothing
      for (int i = int(r.between(0, 40)); i > 0; --i) text += OddByte(r);
    }
    // Text made up from nothing is damaged as well, when this case drew any damage.
    for (int d = 0; d < damage; ++d) Mutate(text, r);

    std::vector<host::KeyEvent> keys;
    std::string error;
    if (host::parseKeys(text, keys, error)) {
      ++taken;
      EXPECT_EQ(keys.size(), Items(text)) << text;
      // Compares the texts instead of asking whether damage was 0, since an edit can put back the
      // byte that was there.
      if (text == script.text) {
        // ASSERT leaves the test here, so the loop below never indexes past the shorter list.
        ASSERT_EQ(keys.size(), script.events.size()) << text;
        for (size_t i = 0; i < keys.size(); ++i) {
          EXPECT_EQ(keys[i].at_ns, script.events[i].at_ns) << text;
          EXPECT_EQ(keys[i].scan, script.events[i].scan) << text;
          EXPECT_EQ(keys[i].extended, script.events[i].extended) << text;
          EXPECT_EQ(keys[i].kind, script.events[i].kind) << text;
        }
      }
    } else {
      ++refused;
      EXPECT_TRUE(RefusalFitsOneLine(error, text)) << text;
    }
    if (HasFailure()) break;
  }
  // Keeps the generator balanced: of 3000 cases more than 600 must be taken and more than 600
  // refused, or one side would hardly be tested. A replay of a single case is too few to judge.
  if (taken + refused >= 100) {
    EXPECT_GT(taken, (taken + refused) / 5);
    EXPECT_GT(refused, (taken + refused) / 5);
  }
}

// Each option with a value it takes, and values it should not take.
struct Option {
  std::string name;
  std::vector<std::string> good;  // empty: the option takes no value
};

// The values include the ends of the ranges checked after parsing, such as 0.05 and 100 for the
// speed and 16 for the scale.
const std::vector<Option> kOptions = {
    {"--headless", {}},
    {"--fullscreen", {}},
    {"--help", {}},
    {"-h", {}},
    {"--keys", {"0.5:enter", "1:esc+,2:esc-", "0:a,0:b"}},
    {"--until", {"0", "30", "12.5", "9999999"}},
    {"--shot", {"2.5=a.png", "0=b.png", "40=dir/c.png"}},
    {"--frame-hashes", {"h.txt"}},
    {"--wav", {"s.wav"}},
    {"--text", {"t.txt"}},
    {"--log", {"l.json"}},
    {"--opl", {"o.dro"}},
    {"--record", {"r.mkv"}},
    {"--seek", {"0", "41.5"}},
    {"--present", {"newest", "blend"}},
    {"--start-time", {"00:00:00", "23:59:59", "12:30:00"}},
    {"--speed", {"0.05", "1", "2.5", "100"}},
    {"--scale", {"1", "3", "16"}},
};

// Whether one of these is wrong depends on where it lands: "99" is within the speed's limit of 100
// but over the scale's 16.
const std::vector<std::string> kOddValues = {
    "",      "-1",     "+1",       "nan",      "inf",    "-inf",     "1e400",       "1e-400", "0x10", " 1", "1 ",
    "1,5",   "0.0.1",  "24:00:00", "12:60:00", "1:2:3x", "12:00",    "-0:00:00",    "99",     "0",    "17",
    "100.1", "0.0499", "=",        "=x",       "5=",     "--until",  "9999999999",  "1e7",    "\n",   "a\tb",
    "\x1b[2J", "\xff\xfe"};

std::string OddArgument(Random& r) {
  std::string s;
  for (int i = int(r.between(0, 12)); i > 0; --i) s += OddByte(r);
  return s;
}

// Options may repeat, and a value is its own argument after the name. No options at all is a case
// too.
std::vector<std::string> GoodCommandLine(Random& r) {
  std::vector<std::string> args;
  for (int n = int(r.between(0, 6)); n > 0; --n) {
    const Option& o = r.pick(kOptions);
    args.push_back(o.name);
    if (!o.good.empty()) args.push_back(r.pick(o.good));
  }
  return args;
}

TEST(CommandLineGuard, CommandLines) {
  int taken = 0, refused = 0;
  for (guards::Case c : guards::Cases(3000)) {
    SCOPED_TRACE(c.replay());
    Random& r = c.random;
    std::vector<std::string> args = GoodCommandLine(r);
    for (int d = int(r.below(4)); d > 0; --d) {
      // Drawn again for each edit, as the one before may have changed the number of arguments.
      const size_t at = args.empty() ? 0 : r.below(args.size());
      switch (r.below(6)) {
        case 0:  // an argument lost: values run into options
          if (!args.empty()) args.erase(args.begin() + long(at));
          break;
        case 1:  // one repeated
          if (!args.empty()) args.insert(args.begin() + long(at), args[at]);
          break;
        case 2:  // a value that should not be taken
          if (!args.empty()) args[at] = r.pick(kOddValues);
          break;
        case 3:
          if (!args.empty()) Mutate(args[at], r);
          break;
        case 4:  // an option misspelt, or glued to its value
          args.insert(args.begin() + long(at),
                      r.pick(std::vector<std::string>{"--", "-", "---headless", "--HEADLESS", "--key", "-keys",
                                                      "--until=3", "--scale2", "headless", "--help "}));
          break;
        default: args.insert(args.begin() + long(at), OddArgument(r)); break;
      }
    }
    std::string joined;
    std::vector<char*> argv{const_cast<char*>("intro")};
    // argv points into the strings of args, so args must stay unchanged until parseOptions
    // returns.
    for (std::string& a : args) {
      joined += a + " ";
      argv.push_back(a.data());
    }

    host::HostOptions o;
    std::string error;
    if (host::parseOptions(int(argv.size()), argv.data(), o, error)) {
      ++taken;
      // Asked as what must hold, so that a speed that is not a number fails too: both comparisons
      // are false for it.
      EXPECT_TRUE(o.speed >= 0.05 && o.speed <= 100) << joined;
      EXPECT_TRUE(o.scale >= 0 && o.scale <= 16) << joined;
      if (o.start_seconds) {
        // A day has 86400 seconds, so the latest start, 23:59:59, is 86399.
        EXPECT_LT(*o.start_seconds, 86400u) << joined;
      }
      for (const host::Shot& s : o.shots) EXPECT_FALSE(s.path.empty()) << joined;
    } else {
      ++refused;
      EXPECT_TRUE(RefusalFitsOneLine(error, joined)) << joined;
    }
    if (HasFailure()) break;
  }
  if (taken + refused >= 100) {
    EXPECT_GT(taken, (taken + refused) / 5);
    EXPECT_GT(refused, (taken + refused) / 5);
  }
}

}  // namespace
