#include "host/options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace host {

namespace {

struct KeyName {
  uint8_t scan;
  bool extended;
};

const std::map<std::string, KeyName>& keyNames() {
  static const std::map<std::string, KeyName> names = [] {
    std::map<std::string, KeyName> m = {
        {"esc", {0x01, false}},       {"escape", {0x01, false}},    {"minus", {0x0C, false}},
        {"equals", {0x0D, false}},    {"backspace", {0x0E, false}}, {"tab", {0x0F, false}},
        {"enter", {0x1C, false}},     {"return", {0x1C, false}},    {"ctrl", {0x1D, false}},
        {"lshift", {0x2A, false}},    {"shift", {0x2A, false}},     {"rshift", {0x36, false}},
        {"alt", {0x38, false}},       {"space", {0x39, false}},     {"capslock", {0x3A, false}},
        {"numlock", {0x45, false}},   {"scrolllock", {0x46, false}}, {"kpenter", {0x1C, true}},
        {"rctrl", {0x1D, true}},      {"ralt", {0x38, true}},       {"home", {0x47, true}},
        {"up", {0x48, true}},         {"pgup", {0x49, true}},       {"left", {0x4B, true}},
        {"right", {0x4D, true}},      {"end", {0x4F, true}},        {"down", {0x50, true}},
        {"pgdn", {0x51, true}},       {"insert", {0x52, true}},     {"delete", {0x53, true}},
        {"kp7", {0x47, false}},       {"kp8", {0x48, false}},       {"kp9", {0x49, false}},
        {"kp4", {0x4B, false}},       {"kp5", {0x4C, false}},       {"kp6", {0x4D, false}},
        {"kp1", {0x4F, false}},       {"kp2", {0x50, false}},       {"kp3", {0x51, false}},
        {"kp0", {0x52, false}},       {"f11", {0x57, false}},       {"f12", {0x58, false}},
    };
    const char* rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2C};
    for (int r = 0; r < 4; ++r)
      for (int i = 0; rows[r][i]; ++i) m[std::string(1, rows[r][i])] = {uint8_t(starts[r] + i), false};
    for (int f = 1; f <= 10; ++f) m["f" + std::to_string(f)] = {uint8_t(0x3A + f), false};
    return m;
  }();
  return names;
}

bool parseSeconds(const std::string& text, double& seconds) {
  if (text.empty()) return false;
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(seconds) && seconds >= 0 && seconds < 1e7;
}

machine::ns_t toNs(double seconds) { return machine::ns_t(std::llround(seconds * 1e9)); }

bool parseClock(const std::string& text, uint32_t& seconds) {
  unsigned h, m, s;
  char tail;
  if (std::sscanf(text.c_str(), "%u:%u:%u%c", &h, &m, &s, &tail) != 3 || h > 23 || m > 59 || s > 59)
    return false;
  seconds = h * 3600 + m * 60 + s;
  return true;
}

}  // namespace

bool keyByName(const std::string& name, uint8_t& scan, bool& extended) {
  std::string lower;
  for (char c : name) lower += char(std::tolower(uint8_t(c)));
  auto it = keyNames().find(lower);
  if (it == keyNames().end()) return false;
  scan = it->second.scan;
  extended = it->second.extended;
  return true;
}

bool parseKeys(const std::string& list, std::vector<KeyEvent>& keys, std::string& error) {
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (item.empty()) continue;
    size_t colon = item.find(':');
    double seconds;
    if (colon == std::string::npos || !parseSeconds(item.substr(0, colon), seconds)) {
      error = "--keys: '" + item + "' is not SECONDS:KEY";
      return false;
    }
    KeyEvent e;
    e.at_ns = toNs(seconds);
    std::string name = item.substr(colon + 1);
    if (!name.empty() && (name.back() == '+' || name.back() == '-') && name.size() > 1) {
      e.kind = name.back() == '+' ? KeyEvent::kPress : KeyEvent::kRelease;
      name.pop_back();
    }
    if (!keyByName(name, e.scan, e.extended)) {
      error = "--keys: unknown key '" + name + "'";
      return false;
    }
    e.name = name;
    keys.push_back(e);
  }
  return true;
}

bool parseOptions(int argc, char** argv, HostOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--keys") {
      if (!value(v) || !parseKeys(v, o.keys, error)) return false;
    } else if (a == "--until") {
      double s;
      if (!value(v)) return false;
      if (!parseSeconds(v, s)) {
        error = "--until: '" + v + "' is not a number of seconds";
        return false;
      }
      o.until_ns = toNs(s);
    } else if (a == "--shot") {
      if (!value(v)) return false;
      size_t eq = v.find('=');
      double s;
      if (eq == std::string::npos || eq + 1 >= v.size() || !parseSeconds(v.substr(0, eq), s)) {
        error = "--shot: '" + v + "' is not SECONDS=FILE";
        return false;
      }
      o.shots.push_back({toNs(s), v.substr(eq + 1)});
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
      double s;
      if (!value(v)) return false;
      if (!parseSeconds(v, s)) {
        error = "--seek: '" + v + "' is not a number of seconds";
        return false;
      }
      o.seek_ns = toNs(s);
    } else if (a == "--present") {
      if (!value(v)) return false;
      if (v == "newest") {
        o.present = Present::kNewest;
      } else if (v == "blend") {
        o.present = Present::kBlend;
      } else {
        error = "--present: '" + v + "' is not newest or blend";
        return false;
      }
    } else if (a == "--opl") {
      if (!value(o.opl)) return false;
    } else if (a == "--start-time") {
      uint32_t s;
      if (!value(v)) return false;
      if (!parseClock(v, s)) {
        error = "--start-time: '" + v + "' is not HH:MM:SS";
        return false;
      }
      o.start_seconds = s;
    } else if (a == "--speed") {
      if (!value(v)) return false;
      char* end = nullptr;
      o.speed = std::strtod(v.c_str(), &end);
      if (!end || *end || !(o.speed >= 0.05 && o.speed <= 100)) {
        error = "--speed: '" + v + "' is not a factor between 0.05 and 100";
        return false;
      }
    } else if (a == "--scale") {
      if (!value(v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || n < 1 || n > 16) {
        error = "--scale: '" + v + "' is not a whole scale from 1 to 16";
        return false;
      }
      o.scale = int(n);
    } else {
      error = "unknown option '" + a + "' (try --help)";
      return false;
    }
  }
  return true;
}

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
         "  --start-time HH:MM:SS   time of day at power-on (headless: 12:00:00)\n"
         "  --speed FACTOR          machine speed relative to a 486 with an ISA VGA card\n"
         "  --fullscreen            start the window fullscreen (F11 or Alt+Enter toggles)\n"
         "  --scale N               window size: N times 320 x 240\n"
         "  -h, --help              this list\n"
         "keys in the window: Ctrl+F5 screenshot, Pause pause/resume, Tab (held) fast, F11 fullscreen\n";
}

}  // namespace host
