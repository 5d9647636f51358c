// The settings file, MIDAS.CFG, and the operations on the settings.
//
// The file is text, one field a line, lines ending in CR LF (a bare LF is
// taken too). Version 2, what SaveSetup writes:
//
//   SoundKit setup 2             the format and its version: the first line
//   device Sound Blaster 16      a name from the device table, or No Sound
//   port 220                     the card's base port, hexadecimal: 210-280
//   irq 5                        its interrupt: 2, 3, 5, 7 or 10
//   dma 1                        its DMA channel: 0, 1 or 3
//   rate_hz 44100                the mixing rate, 8000-48000
//   bits 16                      8 or 16
//   channels 2                   1 (mono) or 2 (stereo)
//   interpolation linear         none, linear, cubic or 8-tap
//   end                          the last line: only blank lines may follow
//
// Version 1, which earlier versions of the kit wrote, has no port, irq and
// dma lines, and its device line named the host's own outlet ("System audio
// output", "WAV file (...)"): any device but No Sound reads as the card, at
// the default port, interrupt and DMA channel, with the other settings kept.
//
// Each field exactly once, in any order, written "name value" with one blank
// between them; lines beginning with ';' are comments, blanks at a line's end
// are ignored. The reader takes nothing else: an unknown or repeated field, a
// missing one, a value out of range or written otherwise (signs, leading
// zeros, blanks inside), a device this kit does not drive, bytes that are
// not text, a file over 1024 bytes or one that stops before its end line
// (a file cut short) all fail with a message that names the line.
#include <algorithm>
#include <array>

#include "soundkit/internal.h"
#include "soundkit/machine_door.h"

namespace soundkit {
namespace detail {
namespace {

constexpr const char* kMagic = "SoundKit setup ";
constexpr uint32_t kVersion = 2, kOldestVersion = 1;
constexpr size_t kMaxFileBytes = 1024;

// A whole number written plainly: 1-9 digits, no sign, no leading zero.
bool PlainNumber(const std::string& s, uint32_t& value) {
  if (s.empty() || s.size() > 9 || (s.size() > 1 && s[0] == '0')) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint32_t(c - '0');
  }
  return true;
}

enum Field { kDevice, kPort, kIrq, kDma, kRate, kBits, kChannels, kInterpolation, kFieldCount };
constexpr std::array<const char*, kFieldCount> kFieldNames = {"device", "port", "irq", "dma", "rate_hz",
                                                              "bits", "channels", "interpolation"};
// Whether a field belongs to a version of the file.
bool InVersion(size_t field, uint32_t version) {
  return version >= 2 || (field != kPort && field != kIrq && field != kDma);
}

std::string TooLong(const std::string& name, uint64_t bytes) {
  return name + " is too long for a settings file (" + std::to_string(bytes) + " bytes)";
}

}  // namespace

std::vector<uint8_t> FormatSettings(const Settings& s) {
  std::string text;
  auto line = [&](const std::string& l) { text += l + "\r\n"; };
  line(kMagic + std::to_string(kVersion));
  line("; Sound settings, written by the sound kit's set-up screen.");
  line("device " + Devices()[s.device]);
  line("port " + PortName(s.port));
  line("irq " + std::to_string(s.irq));
  line("dma " + std::to_string(s.dma));
  line("rate_hz " + std::to_string(s.rate_hz));
  line("bits " + std::to_string(s.bits));
  line("channels " + std::to_string(s.channels));
  line(std::string("interpolation ") + InterpolationName(s.interpolation));
  line("end");
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool ParseSettings(const std::vector<uint8_t>& bytes, const std::string& name, Settings& out, std::string& why) {
  if (bytes.size() > kMaxFileBytes) {
    why = TooLong(name, bytes.size());
    return false;
  }
  if (bytes.empty()) {
    why = name + " is empty";
    return false;
  }
  // The lines, with their ends taken off.
  std::vector<std::string> lines(1);
  for (uint8_t b : bytes) {
    if (b == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += char(b);
    }
  }
  if (lines.back().empty()) lines.pop_back();
  for (std::string& l : lines) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.pop_back();
  }
  auto at = [&](size_t i) { return name + ": line " + std::to_string(i + 1) + ": "; };

  const std::string magic = kMagic;
  if (lines[0].compare(0, magic.size(), magic) != 0) {
    why = name + " is not a sound kit settings file";
    return false;
  }
  for (size_t i = 0; i < lines.size(); ++i)
    for (char c : lines[i])
      if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) {
        why = at(i) + "holds bytes that are not text";
        return false;
      }
  uint32_t version = 0;
  if (!PlainNumber(lines[0].substr(magic.size()), version)) {
    why = at(0) + "the version \"" + Shown(lines[0].substr(magic.size())) + "\" is not a number";
    return false;
  }
  if (version < kOldestVersion || version > kVersion) {
    why = name + " is of version " + std::to_string(version) + "; this kit reads versions " +
          std::to_string(kOldestVersion) + " to " + std::to_string(kVersion);
    return false;
  }

  std::array<bool, kFieldCount> seen{};
  Settings s = Defaults();
  bool ended = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (ended) {
      if (!l.empty()) {
        why = at(i) + "text after the end line";
        return false;
      }
      continue;
    }
    if (l.empty() || l[0] == ';') continue;
    if (l == "end") {
      ended = true;
      continue;
    }
    size_t blank = l.find(' ');
    std::string key = l.substr(0, blank);
    std::string value = blank == std::string::npos ? std::string() : l.substr(blank + 1);
    size_t field = std::find_if(kFieldNames.begin(), kFieldNames.end(), [&](const char* f) { return key == f; }) -
                   kFieldNames.begin();
    if (field == kFieldCount || !InVersion(field, version)) {
      why = at(i) + "unknown field \"" + Shown(key) + "\"";
      return false;
    }
    if (seen[field]) {
      why = at(i) + key + " is given twice";
      return false;
    }
    seen[field] = true;
    if (value.empty()) {
      why = at(i) + key + " has no value";
      return false;
    }
    uint32_t n = 0;
    const bool number = PlainNumber(value, n);
    switch (field) {
      case kDevice: {
        const std::vector<std::string>& devices = Devices();
        auto it = std::find(devices.begin(), devices.end(), value);
        if (it != devices.end()) {
          s.device = uint16_t(it - devices.begin());
        } else if (version == 1) {
          s.device = 0;  // the outlet an earlier kit named: this machine's card
        } else {
          why = at(i) + "there is no sound device \"" + Shown(value, 40) + "\"";
          return false;
        }
        break;
      }
      case kPort: {
        auto it = std::find_if(std::begin(kPorts), std::end(kPorts), [&](uint16_t p) { return value == PortName(p); });
        if (it == std::end(kPorts)) {
          why = at(i) + "port \"" + Shown(value) + "\" is not a card's port (210h-280h)";
          return false;
        }
        s.port = *it;
        break;
      }
      case kIrq:
        if (!number || std::find(std::begin(kIrqs), std::end(kIrqs), n) == std::end(kIrqs)) {
          why = at(i) + "irq \"" + Shown(value) + "\" is not 2, 3, 5, 7 or 10";
          return false;
        }
        s.irq = uint8_t(n);
        break;
      case kDma:
        if (!number || std::find(std::begin(kDmas), std::end(kDmas), n) == std::end(kDmas)) {
          why = at(i) + "dma \"" + Shown(value) + "\" is not 0, 1 or 3";
          return false;
        }
        s.dma = uint8_t(n);
        break;
      case kRate:
        if (!number) {
          why = at(i) + "rate_hz \"" + Shown(value) + "\" is not a number";
          return false;
        }
        if (n < kMinRate_hz || n > kMaxRate_hz) {
          why = at(i) + "rate_hz " + value + " is out of range " + std::to_string(kMinRate_hz) + "-" +
                std::to_string(kMaxRate_hz);
          return false;
        }
        s.rate_hz = n;
        break;
      case kBits:
        if (!number || (n != 8 && n != 16)) {
          why = at(i) + "bits \"" + Shown(value) + "\" is not 8 or 16";
          return false;
        }
        s.bits = uint8_t(n);
        break;
      case kChannels:
        if (!number || (n != 1 && n != 2)) {
          why = at(i) + "channels \"" + Shown(value) + "\" is not 1 or 2";
          return false;
        }
        s.channels = uint8_t(n);
        break;
      case kInterpolation: {
        bool found = false;
        for (Interpolation m : {Interpolation::None, Interpolation::Linear, Interpolation::Cubic,
                                Interpolation::EightTap})
          if (value == InterpolationName(m)) s.interpolation = m, found = true;
        if (!found) {
          why = at(i) + "unknown interpolation \"" + Shown(value) + "\"";
          return false;
        }
        break;
      }
    }
  }
  if (!ended) {
    why = name + " stops before its end line";
    return false;
  }
  for (size_t f = 0; f < kFieldCount; ++f)
    if (!seen[f] && InVersion(f, version)) {
      why = name + " has no " + kFieldNames[f] + " line";
      return false;
    }
  out = s;
  return true;
}

}  // namespace detail

using namespace detail;

void SaveSetup(const char* file_name) {
  if (!file_name || !*file_name) Fail("no name for the settings file");
  std::string error;
  if (!machine::dosWriteFile(file_name, FormatSettings(Current()), error)) Fail(error);
  Log("\"what\":\"settings-saved\",\"file\":" + Json(file_name));
}

void DefaultSetup() { Current() = Defaults(); }

void LoadSetup(const char* file_name) {
  if (!file_name || !*file_name) Fail("no name for the settings file");
  // A file too long to be settings is refused by its size, unread.
  std::string error;
  machine::DosFile file;
  if (!file.open(file_name, error)) Fail(error);
  if (file.size() > kMaxFileBytes) Fail(TooLong(file_name, file.size()));
  std::vector<uint8_t> bytes;
  if (!file.read(bytes, error)) Fail(error);
  file.close();
  Settings s;
  if (!ParseSettings(bytes, file_name, s, error)) Fail(error);
  Current() = s;
  Log("\"what\":\"settings-loaded\",\"file\":" + Json(file_name));
}

}  // namespace soundkit
