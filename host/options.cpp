/*
 * Turns the command line into HostOptions, or into one line that says what is wrong with it.
 * parseOptions walks the words once, takes each option's value from the same word or the next, and
 * hands it to a small strict parser for its kind; the first bad word ends the walk. What the user
 * typed goes through quoted() before it is put in an error line. When the walk succeeds, a second
 * pass over the same words looks for empty file names, which the filled options can no longer tell
 * from options not given.
 */
#include "host/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <utility>

#include "host/keys.h"

namespace host {

namespace {

// Counts bytes of the value, not of what is printed: an escape takes up to four characters, so the
// shown text can be longer.
constexpr size_t kShownBytes = 40;

// Looks at the bytes from `from` up to but not including `to`. An empty stretch is false, and
// isDecimal relies on that to refuse ".5" and "5.".
bool isDigits(const std::string& s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A plain decimal: digits, or digits, a point and digits. No sign, blank,
// exponent, hex, "inf" or "nan": what strtod would also take is refused.
bool isDecimal(const std::string& s) {
  // Only the first point splits the text; a second one, as in "1.2.3", is left in the decimals and
  // fails there as a non-digit.
  const size_t point = s.find('.');
  if (point == std::string::npos) return isDigits(s, 0, s.size());
  return isDigits(s, 0, point) && isDigits(s, point + 1, s.size());
}

// Seconds of virtual time as a decimal, read exactly (no floating point):
// at most 7 whole digits (under 10,000,000 s) and 9 decimals (nanoseconds).
constexpr size_t kMaxWholeDigits = 7, kMaxDecimals = 9;

// "40.5" gives whole 40 and fraction 500,000,000, so 40,500,000,000 ns. `ns` is written only on
// success.
bool parseSeconds(const std::string& text, machine::ns_t& ns) {
  if (!isDecimal(text)) return false;
  // Without a point, find gives npos and `point` becomes the text's length, so the whole text is
  // the whole part.
  const size_t point = std::min(text.find('.'), text.size());
  // The last whole digit is kept even when it is 0, and the zeros skipped do not count towards the
  // seven: "00000012" is accepted as 12.
  size_t first = 0;
  while (first + 1 < point && text[first] == '0') ++first;  // leading zeros say nothing
  // The inner min keeps the unsigned subtraction from wrapping when there is no point: for "12",
  // point + 1 is 3 but the size is 2, and the count of decimals must come out as 0.
  if (point - first > kMaxWholeDigits || text.size() - std::min(point + 1, text.size()) > kMaxDecimals)
    return false;
  // With the digits limited above, the result stays below 10^16 ns, well within 64 bits.
  machine::ns_t whole = 0, fraction = 0;
  for (size_t i = first; i < point; ++i) whole = whole * 10 + machine::ns_t(text[i] - '0');
  // Always takes nine steps, with 0 for each missing digit, so that the fraction is in nanoseconds
  // whatever its length: "5" becomes 500000000 and "05" becomes 50000000.
  for (size_t i = point + 1, d = 0; d < kMaxDecimals; ++d, ++i)
    fraction = fraction * 10 + (i < text.size() ? machine::ns_t(text[i] - '0') : 0);
  ns = whole * 1'000'000'000 + fraction;
  return true;
}

// Shared by --until and --seek. The limit it names follows from kMaxWholeDigits, as do the ones
// written out in the --keys and --shot errors; they must change together.
const char* kSecondsForm = "a number of seconds (like 12 or 40.5, under 10000000)";

// HH:MM:SS, two digits each: 00-23, 00-59, 00-59.
bool parseClock(const std::string& text, uint32_t& seconds) {
  // The fixed length comes first, as the tests after it index fixed places.
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  if (!isDigits(text, 0, 2) || !isDigits(text, 3, 5) || !isDigits(text, 6, 8)) return false;
  auto two = [&](size_t at) { return uint32_t((text[at] - '0') * 10 + (text[at + 1] - '0')); };
  const uint32_t h = two(0), m = two(3), s = two(6);
  if (h > 23 || m > 59 || s > 59) return false;
  // "09:05:00" gives 9 * 3600 + 5 * 60 = 32700 seconds since midnight.
  seconds = h * 3600 + m * 60 + s;
  return true;
}

// Words in lines of at most width columns.
std::string wrapped(const std::string& text, size_t width) {
  std::string out, line;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    const std::string word = text.substr(from, to - from);
    // The 1 is the blank before the word. A word is never split, so one longer than the width
    // would stand on a line of its own and run over.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = "  ";
    }
    // A line that holds only the two-blank indent of a continuation gets its first word without
    // another blank.
    line += (line.empty() || line == "  " ? "" : " ") + word;
    from = to + 1;
  }
  return out + line + "\n";
}

// An output option given an empty file name ("" when none is): the options
// keep an empty name as "not asked for", so the command line itself is
// looked at, once the loop below has read it whole (so that each option
// here is one, and its value the next word or what follows its '=').
std::string emptyFileName(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // --shot and --dir are not looked for here: parseOptions refuses an empty file or folder for
    // them itself.
    for (const char* option : {"--frame-hashes", "--wav", "--text", "--log", "--opl", "--record"}) {
      if (a == option && i + 1 < argc && !*argv[i + 1]) return a + ": the file name is empty";
      if (a == std::string(option) + "=") return std::string(option) + ": the file name is empty";
    }
    if (a == "--keys" || a == "--until" || a == "--shot" || a == "--seek" || a == "--present" || a == "--start-time" ||
        a == "--speed" || a == "--scale" || a == "--frame-hashes" || a == "--wav" || a == "--text" || a == "--log" ||
        a == "--opl" || a == "--record")
      ++i;  // its value
  }
  return "";
}

}  // namespace

// Each named size is 4:3, with the name giving the height: "1080p" is 1440 x 1080. `size` is left
// as it was when the text is refused.
bool parseVideoSize(const std::string& text, VideoSize& size) {
  static const struct {
    const char* name;
    VideoSize size;
  } kNamed[] = {{"720p", {960, 720}}, {"1080p", {1440, 1080}}, {"1440p", {1920, 1440}}, {"2160p", {2880, 2160}}};
  for (const auto& n : kNamed)
    if (text == n.name) return size = n.size, true;
  const size_t x = text.find('x');
  auto number = [&](size_t from, size_t to, int& out) {
    // Four digits at most, checked before the sum is made, so that `out` cannot overflow.
    if (to <= from || to - from > 4) return false;
    out = 0;
    for (size_t i = from; i < to; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return out >= 64 && out <= 8192;
  };
  VideoSize s;
  // Splits at the first small "x"; in "800x600x2" the second one falls in the height and is
  // refused as a non-digit.
  if (x == std::string::npos || !number(0, x, s.width) || !number(x + 1, text.size(), s.height)) return false;
  size = s;
  return true;
}

// Makes a value fit for one line of a terminal: line ends, control bytes and bytes from 0x7F up
// are shown as escapes, so byte 0x1B is printed as \x1B. The backslash is escaped too, which keeps
// a typed "\n" apart from a real line end.
std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (size_t i = 0; i < value.size() && i < kShownBytes; ++i) {
    // As a negative plain char, a high byte would be printed by %02X as eight hex digits;
    // unsigned, it takes two, and the escape with its end fits the buffer.
    const unsigned char c = uint8_t(value[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  if (value.size() > kShownBytes) return out + "...\" (" + std::to_string(value.size()) + " bytes)";
  return out + "\"";
}

// Adds to `keys` in the order of the list, without sorting by time or clearing what is there, so a
// second --keys goes on from the first. On an error the events read before it stay in `keys`.
bool parseKeys(const std::string& list, std::vector<KeyEvent>& keys, std::string& error) {
  size_t pos = 0;
  // `<=` together with the size + 1 set at the last item ends the loop: after "0.5:enter," pos is
  // 10, the size, so one empty item is still read and skipped, and pos becomes 11.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? list.size() + 1 : comma + 1;
    // Empty items are passed over, so an empty list is accepted and gives no keys.
    if (item.empty()) continue;
    size_t colon = item.find(':');
    KeyEvent e;
    if (colon == std::string::npos || !parseSeconds(item.substr(0, colon), e.at_ns)) {
      error = "--keys: " + quoted(item) + " is not SECONDS:KEY (like 0.5:enter or 12:esc+; seconds under 10000000)";
      return false;
    }
    std::string name = item.substr(colon + 1);
    // A sign alone is not a suffix: "1:+" goes to the lookup as the name "+" and is refused as
    // unknown. "12:esc+" becomes a press of "esc".
    if (!name.empty() && (name.back() == '+' || name.back() == '-') && name.size() > 1) {
      e.kind = name.back() == '+' ? KeyEvent::kPress : KeyEvent::kRelease;
      name.pop_back();
    }
    const PcKey* key = keyByName(name);
    if (!key) {
      error = "--keys: unknown key " + quoted(name) +
              " (keys: a-z 0-9 f1-f12 esc enter space tab backspace up down left right home end pgup pgdn insert"
              " delete ctrl alt shift ...; --help lists them all; KEY+ presses, KEY- releases)";
      return false;
    }
    e.scan = key->scan;
    e.extended = key->extended;
    // The name as typed, case and alias kept, and not the table's: this is what KeyScript writes
    // to the log.
    e.name = name;
    keys.push_back(e);
  }
  return true;
}

namespace {

// One of a few named values: `out` set to the one v names, or the line
// "OPTION: "V" is not A, B or C" in error.
template <class T>
bool parseChoice(const char* option, const std::string& v, std::initializer_list<std::pair<const char*, T>> choices,
                 T& out, std::string& error) {
  // Gathers the names for the error line while it looks: with three choices the joints are "", ",
  // " and " or ", which gives "plain, crt or crt-grille". `out` is left alone when none matches.
  std::string names;
  size_t i = 0;
  for (const auto& [name, value] : choices) {
    if (v == name) {
      out = value;
      return true;
    }
    names += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + std::string(name);
    ++i;
  }
  error = std::string(option) + ": " + quoted(v) + " is not " + names;
  return false;
}

}  // namespace

// On failure `o` keeps what was read before the bad word, and runHost still uses its `dir` then.
// An option given twice keeps its last value, save --keys and --shot, which add up.
bool parseOptions(int argc, char** argv, HostOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // "--" ends the options; the programs take no other arguments.
    if (a == "--") {
      if (i + 1 >= argc) break;
      error = "unexpected argument " + quoted(argv[i + 1]) + " after -- (the programs take no other arguments)";
      return false;
    }
    // --NAME=VALUE is --NAME VALUE: the name ends at the first '='.
    std::optional<std::string> glued;
    // Only a word that starts with "--" is split, so "-h=1" stays whole and is unknown.
    // "--shot=40.5=shot.png" is cut to "--shot" and "40.5=shot.png", and the second '=' is left
    // for the option's own parser.
    if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      glued = a.substr(eq + 1);
      a.resize(eq);
    }
    auto value = [&](std::string& out) {
      if (glued) {
        out = *glued;
        return true;
      }
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      // Moves the outer loop past the value. The next word is taken whatever it looks like: in
      // "--wav --log" the file is named "--log".
      out = argv[++i];
      return true;
    };
    auto flag = [&](bool& out) {
      if (glued) {
        error = a + " takes no value: " + quoted(argv[i]);
        return false;
      }
      return out = true;
    };
    std::string v;
    if (a == "--headless") {
      if (!flag(o.headless)) return false;
    } else if (a == "--fullscreen") {
      if (!flag(o.fullscreen)) return false;
    } else if (a == "--help" || a == "-h") {
      if (!flag(o.help)) return false;
    } else if (a == "--version") {
      if (!flag(o.version)) return false;
    } else if (a == "--keys") {
      if (!value(v) || !parseKeys(v, o.keys, error)) return false;
    } else if (a == "--until") {
      machine::ns_t ns;
      if (!value(v)) return false;
      if (!parseSeconds(v, ns)) {
        error = "--until: " + quoted(v) + " is not " + kSecondsForm;
        return false;
      }
      o.until_ns = ns;
    } else if (a == "--shot") {
      if (!value(v)) return false;
      size_t eq = v.find('=');
      machine::ns_t ns;
      // The first '=' ends the time, so the file name may hold others: "1=a=b.png" saves to
      // "a=b.png". A name of no length is refused here.
      if (eq == std::string::npos || eq + 1 >= v.size() || !parseSeconds(v.substr(0, eq), ns)) {
        error = "--shot: " + quoted(v) + " is not SECONDS=FILE (like 40.5=shot.png; seconds under 10000000)";
        return false;
      }
      o.shots.push_back({ns, v.substr(eq + 1)});
    } else if (a == "--frame-hashes") {
      if (!value(o.frame_hashes)) return false;
    } else if (a == "--wav") {
      if (!value(o.wav)) return false;
    } else if (a == "--text") {
      if (!value(o.text)) return false;
    } else if (a == "--log") {
      if (!value(o.log)) return false;
    } else if (a == "--record") {
      if (!value(o.record)) return false;
    } else if (a == "--seek") {
      machine::ns_t ns;
      if (!value(v)) return false;
      if (!parseSeconds(v, ns)) {
        error = "--seek: " + quoted(v) + " is not " + kSecondsForm;
        return false;
      }
      o.seek_ns = ns;
    } else if (a == "--present") {
      if (!value(v)) return false;
      if (!parseChoice("--present", v, {{"newest", Present::kNewest}, {"blend", Present::kBlend}}, o.present, error))
        return false;
    } else if (a == "--video-size") {
      if (!value(v)) return false;
      if (!parseVideoSize(v, o.video_size)) {
        error = "--video-size: " + quoted(v) + " is not 720p, 1080p, 1440p, 2160p or WIDTHxHEIGHT (each 64 to 8192)";
        return false;
      }
    } else if (a == "--video-fps") {
      if (!value(v)) return false;
      if (!parseChoice("--video-fps", v, {{"60", 60}, {"70", 70}}, o.video_fps, error)) return false;
    } else if (a == "--look") {
      if (!value(v)) return false;
      if (!parseChoice("--look", v, {{"plain", Look::kPlain}, {"crt", Look::kCrt}, {"crt-grille", Look::kCrtGrille}},
                       o.look, error))
        return false;
    } else if (a == "--scale-filter") {
      if (!value(v)) return false;
      if (!parseChoice("--scale-filter", v, {{"nearest", ScaleFilter::kNearest}, {"sharp", ScaleFilter::kSharp}},
                       o.scale_filter, error))
        return false;
    } else if (a == "--opl") {
      if (!value(o.opl)) return false;
    } else if (a == "--dir") {
      if (!value(o.dir)) return false;
      // runHost reads an empty `dir` as --dir not given, so an empty value has to be stopped here.
      if (o.dir.empty()) {
        error = "--dir: \"\" is not a folder";
        return false;
      }
    } else if (a == "--start-time") {
      uint32_t s;
      if (!value(v)) return false;
      if (!parseClock(v, s)) {
        error = "--start-time: " + quoted(v) + " is not HH:MM:SS (00:00:00 to 23:59:59, two digits each)";
        return false;
      }
      o.start_seconds = s;
    } else if (a == "--speed") {
      if (!value(v)) return false;
      // Checked as text first: strtod alone takes signs, blanks, hex and "inf".
      const double factor = isDecimal(v) && v.size() <= 16 ? std::strtod(v.c_str(), nullptr) : 0;
      // Text that is no plain decimal, or is longer than 16 characters, came out as 0 and fails
      // the range as well, so one message serves for both.
      if (!(factor >= 0.05 && factor <= 100)) {
        error = "--speed: " + quoted(v) + " is not a factor from 0.05 to 100 (a plain number like 2 or 0.5)";
        return false;
      }
      o.speed = factor;
    } else if (a == "--scale") {
      if (!value(v)) return false;
      // The length is checked before stoi, which could throw on a long run of digits. Anything
      // refused becomes 0, below the range; "016" is refused for its three characters.
      const int n = v.size() <= 2 && isDigits(v, 0, v.size()) ? std::stoi(v) : 0;
      if (n < 1 || n > 16) {
        error = "--scale: " + quoted(v) + " is not a whole scale from 1 to 16";
        return false;
      }
      o.scale = n;
    } else {
      // Shows argv[i] and not `a`, which has lost its "=VALUE" by now. Words without dashes end
      // here too.
      error = "unknown option " + quoted(argv[i]) + " (try --help)";
      return false;
    }
  }
  // Comes after the loop, since a word's part as option or value is known to be sound only then.
  // An empty result also clears `error`, which makes the return value true.
  error = emptyFileName(argc, argv);
  return error.empty();
}

// The key names come from the table in keys.cpp, so a new row shows up here by itself; the option
// lines are written by hand and must follow parseOptions. The text ends with a line end, and
// runHost puts the DOS folder's description right after it.
std::string usage(const char* program) {
  return std::string("usage: ") + program +
         " [options]\n"
         "  --headless              no window; virtual time runs as fast as it can\n"
         "  --keys LIST             scripted keys, e.g. \"0.5:enter,12:esc+,12.4:esc-\"\n"
         "  --until SECONDS         end the run after that much virtual time\n"
         "  --shot SECONDS=FILE     save the frame shown at that time as a PNG\n"
         "  --frame-hashes FILE     one line per frame: index, time, RGB hash\n"
         "  --wav FILE              the program's sound as a WAV file\n"
         "  --text FILE             the text screen as the program left it (UTF-8)\n"
         "  --log FILE              machine events, one JSON object a line\n"
         "  --opl FILE              every OPL2 register write as a DRO 2.0 capture\n"
         "  --record FILE           the run as a video with its sound (.mkv, .mp4; needs ffmpeg)\n"
         "  --seek SECONDS          run fast to that time (or an unscripted key wait), then go on in the window\n"
         "  --present newest|blend  window shows the newest frame, or blends the two around each refresh\n"
         "  --video-size SIZE       shots and .mp4: 720p, 1080p (default), 1440p, 2160p or WIDTHxHEIGHT\n"
         "  --video-fps 60|70       .mp4 frame rate (default 60: each frame the blend of the two around it)\n"
         "  --look plain|crt|crt-grille  plain, or as the VGA monitor drew it (window, shots, .mp4)\n"
         "  --scale-filter nearest|sharp  window: nearest at whole steps, or sharp at any size (default)\n"
         "  --dir DIR               the DOS current folder, where the program keeps its files (MIDAS.CFG)\n"
         "  --start-time HH:MM:SS   time of day at power-on (headless: 12:00:00)\n"
         "  --speed FACTOR          machine speed relative to a 486 with an ISA VGA card\n"
         "  --fullscreen            start the window fullscreen (F11 or Alt+Enter toggles)\n"
         "  --scale N               window size: N times 320 x 240\n"
         "  --version               the version, and those of the libraries in use\n"
         "  -h, --help              this list, and the DOS current folder this run would use\n"
         "a value follows its option or an '=' (--until 30, --until=30); -- ends the options\n"
         "keys in the window: Ctrl+F5 screenshot, Pause pause/resume, Tab (held) fast, F11 fullscreen\n" +
         wrapped("key names for --keys: " + keyNameList(), 100);
}

}  // namespace host
