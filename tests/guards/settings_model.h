// MIDAS.CFG as its format is documented, written apart from the kit's reader
// so that the settings guard can hold the reader to it. One table lists the
// fields; everything else about the file is in SettingsFormat and Judge.
//
// The file is text, one field a line. Its first line is the format and its
// version ("SoundKit setup 2"); then each field of that version exactly once,
// in any order, as "name value" with one blank between them; comment lines
// (beginning with ';') and blank lines anywhere; then the line "end", after
// which only blank lines may come. Lines end in LF, with or without a CR
// before it; blanks and tabs at a line's end do not count. A line holds text
// only: no control byte (below 20h, or 7Fh) but those line ends. A number is
// written plainly: digits only, no sign, no leading zero. A file over
// max_bytes is refused whatever it holds.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace guards {

struct SettingsField {
  std::string name;
  // The values, each exactly as the file writes it; empty: a plain number
  // from min to max.
  std::vector<std::string> words;
  uint32_t min = 0, max = 0;
  // The first version whose files carry the field; a file of an older
  // version has no such line and reads as `before`.
  uint32_t since_version = 1;
  std::string before;
  // Up to this version any value reads: one of `words` as itself, any other
  // as `otherwise` (an older file naming what this format no longer lists).
  uint32_t any_value_until = 0;
  std::string otherwise;
};

struct SettingsFormat {
  std::string magic = "SoundKit setup ";
  std::vector<uint32_t> versions;  // the versions read; the last is the one written
  size_t max_bytes = 1024;
  std::vector<SettingsField> fields;

  const SettingsField* field(const std::string& name) const {
    for (const SettingsField& f : fields)
      if (f.name == name) return &f;
    return nullptr;
  }
};

// The format the kit reads today, with the kit's device table (the card
// first). Version 1 files named the host's outlet as the device: any name
// but a listed one reads as the card.
inline SettingsFormat KitSettingsFormat(const std::vector<std::string>& devices) {
  SettingsFormat f;
  f.versions = {1, 2};
  f.fields = {
      // name            words (empty: a number)          min    max    since before  any until, otherwise
      {"device",         devices,                          0,     0,     1,    "",     1, devices.front()},
      {"port",           {"210", "220", "230", "240", "250", "260", "280"}, 0, 0, 2, "220", 0, ""},
      {"irq",            {"2", "3", "5", "7", "10"},       0,     0,     2,    "5",    0, ""},
      {"dma",            {"0", "1", "3"},                  0,     0,     2,    "1",    0, ""},
      {"rate_hz",        {},                               8000,  48000, 1,    "",     0, ""},
      {"bits",           {"8", "16"},                      0,     0,     1,    "",     0, ""},
      {"channels",       {"1", "2"},                       0,     0,     1,    "",     0, ""},
      {"interpolation",  {"none", "linear", "cubic", "8-tap"}, 0, 0,     1,    "",     0, ""},
  };
  return f;
}

// What the format says of a file: the settings it holds (each field's value
// as written), or nothing, with the first rule the file breaks in `refusal`.
struct Verdict {
  std::optional<std::map<std::string, std::string>> settings;
  std::string refusal;
};

namespace model {

inline bool IsPlainNumber(const std::string& s) {
  if (s.empty() || s.size() > 10 || (s[0] == '0' && s.size() > 1)) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

inline bool Allowed(const SettingsField& f, const std::string& value) {
  if (!f.words.empty()) {
    for (const std::string& w : f.words)
      if (w == value) return true;
    return false;
  }
  if (!IsPlainNumber(value)) return false;
  const uint64_t n = std::stoull(value);
  return n >= f.min && n <= f.max;
}

// A line without its end: the LF is gone already; one CR before it, then
// blanks and tabs.
inline std::string WithoutEnd(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t keep = line.size();
  while (keep > 0 && (line[keep - 1] == ' ' || line[keep - 1] == '\t')) --keep;
  return line.substr(0, keep);
}

}  // namespace model

inline Verdict Judge(const SettingsFormat& format, const std::vector<uint8_t>& file) {
  Verdict v;
  auto refuse = [&](const std::string& why) {
    v.refusal = why;
    return v;
  };
  if (file.empty()) return refuse("empty");
  if (file.size() > format.max_bytes) return refuse("too long");

  std::vector<std::string> lines;
  std::string text(file.begin(), file.end());
  for (size_t from = 0;;) {
    const size_t lf = text.find('\n', from);
    lines.push_back(model::WithoutEnd(text.substr(from, lf == std::string::npos ? std::string::npos : lf - from)));
    if (lf == std::string::npos) break;
    from = lf + 1;
  }
  for (const std::string& line : lines)
    for (unsigned char c : line)
      if (c < 0x20 || c == 0x7F) return refuse("a control byte");

  const std::string& first = lines[0];
  if (first.rfind(format.magic, 0) != 0) return refuse("not a settings file");
  const std::string version_text = first.substr(format.magic.size());
  if (!model::IsPlainNumber(version_text)) return refuse("the version is not a number");
  const uint64_t version = std::stoull(version_text);
  bool known = false;
  for (uint32_t known_version : format.versions) known |= version == known_version;
  if (!known) return refuse("a version not read");

  std::map<std::string, std::string> settings;
  bool ended = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    if (ended) return refuse("text after the end line");
    if (line[0] == ';') continue;
    if (line == "end") {
      ended = true;
      continue;
    }
    const size_t blank = line.find(' ');
    const std::string name = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    const SettingsField* field = format.field(name);
    if (!field || field->since_version > version) return refuse("an unknown field");
    if (settings.count(name)) return refuse("a field twice");
    if (value.empty()) return refuse("a field without a value");
    if (model::Allowed(*field, value)) {
      settings[name] = value;
    } else if (version <= field->any_value_until) {
      settings[name] = field->otherwise;
    } else {
      return refuse("a value not allowed");
    }
  }
  if (!ended) return refuse("no end line");
  for (const SettingsField& f : format.fields) {
    if (f.since_version > version) {
      settings[f.name] = f.before;
    } else if (!settings.count(f.name)) {
      return refuse("a field missing");
    }
  }
  v.settings = settings;
  return v;
}

}  // namespace guards
