// The settings file against its model: random valid files, damaged in every
// way a file on a disk gets damaged or edited by hand, and for each the kit's
// reader must come to the model's verdict: the same settings, or a refusal
// told in one plain line.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/program_test.h"
#include "guard.h"
#include "runtime/rtl.h"
#include "settings_model.h"
#include "soundkit/internal.h"
#include "soundkit/soundkit.h"

namespace {

using guards::Random;
using guards::SettingsFormat;
using soundkit::detail::Settings;

// A file as lines, each with the bytes that end it, so that damage can work
// on lines or on bytes.
struct Lines {
  std::vector<std::string> text, ends;
  std::string bytes() const {
    std::string s;
    for (size_t i = 0; i < text.size(); ++i) s += text[i] + ends[i];
    return s;
  }
};

std::string Printable(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      s += "\\n\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      s += hex;
    }
  }
  return s;
}

std::string ValueFor(const guards::SettingsField& f, Random& r) {
  if (!f.words.empty()) return r.pick(f.words);
  switch (r.below(4)) {
    case 0: return std::to_string(f.min);
    case 1: return std::to_string(f.max);
    case 2: return r.pick(std::vector<std::string>{"11025", "22050", "32000", "44100"});
    default: return std::to_string(r.between(f.min, f.max));
  }
}

// A file the format takes, of one of its versions, in one of the ways a file
// may be written: any order, comments, blank lines, LF or CR LF, blanks at
// the line ends.
Lines ValidFile(const SettingsFormat& format, Random& r) {
  const uint32_t version = r.oneIn(4) ? format.versions.front() : format.versions.back();
  std::vector<std::string> fields;
  for (const guards::SettingsField& f : format.fields) {
    if (f.since_version > version) continue;
    std::string value = ValueFor(f, r);
    if (version <= f.any_value_until && r.oneIn(2))  // what an older kit wrote there
      value = r.pick(std::vector<std::string>{"System audio output", "WAV file (intro.wav)", "Recording (a b.mkv)",
                                              "x", "Sound Blaster Pro"});
    fields.push_back(f.name + " " + value);
  }
  if (!r.oneIn(3)) std::shuffle(fields.begin(), fields.end(), r.engine());
  Lines file;
  const std::string end = r.oneIn(3) ? "\n" : "\r\n";
  auto add = [&](const std::string& line) {
    file.text.push_back(line + (r.oneIn(8) ? r.pick(std::vector<std::string>{" ", "\t", "  \t "}) : ""));
    file.ends.push_back(r.oneIn(10) ? (end == "\n" ? "\r\n" : "\n") : end);
  };
  add(format.magic + std::to_string(version));
  for (const std::string& f : fields) {
    if (r.oneIn(5)) add(r.oneIn(2) ? "" : "; set by hand \x84\x8E");
    add(f);
  }
  add("end");
  for (int i = int(r.below(3)); i > 0; --i) add("");
  if (r.oneIn(6)) file.ends.back() = "";  // no line end after the last line
  return file;
}

// Values that a field must not take, or that are written in a way it must
// not be; some are allowed after all, which the model tells.
std::string OddValue(const SettingsFormat& format, const guards::SettingsField& f, const std::string& good,
                     Random& r) {
  switch (r.below(15)) {
    case 13: {  // long, as a damaged or hand-edited file may hold
      std::string s = good;
      for (int i = int(r.between(10, 80)); i > 0; --i) s += char(r.between(0x21, 0x7E));
      return s;
    }
    case 0: return "-" + good;
    case 1: return "+" + good;
    case 2: return "0" + good;
    case 3: return " " + good;
    case 4: return good + " 1";
    case 5: return good.substr(0, good.size() / 2) + " " + good.substr(good.size() / 2);
    case 6: return f.words.empty() ? std::to_string(f.min - 1) : good + good;
    case 7: return f.words.empty() ? std::to_string(f.max + 1) : good.substr(0, good.size() - 1);
    case 8: return r.pick(std::vector<std::string>{"0", "00", "1", "8", "16", "2", "99999999999999999999",
                                                   "4294975296", "4294967295", "1e4", "0x1F40", "44100.0"});
    case 9: {
      std::string s = good;
      for (char& c : s) c = char(std::toupper(uint8_t(c)));
      return s;
    }
    case 10: return good + "\t";  // a tab at the end is an end blank, not the value's
    case 11: return good + "\t1";
    case 12: {
      // A value of some other field.
      const guards::SettingsField& other = r.pick(format.fields);
      return ValueFor(other, r);
    }
    default: {
      std::string s = good.empty() ? "x" : good;
      s[r.below(s.size())] = char(r.pick(std::vector<int>{0x00, 0x09, 0x1A, 0x1B, 0x7F, 0x80, 0xFF, ' ', '0'}));
      return s;
    }
  }
}

void DamageLines(const SettingsFormat& format, Lines& file, Random& r) {
  if (file.text.empty()) file = Lines{{""}, {""}};
  const size_t n = file.text.size();
  const size_t i = r.below(n), j = r.below(n);
  std::string& line = file.text[i];
  switch (r.below(12)) {
    case 0:  // a line lost
      file.text.erase(file.text.begin() + long(i));
      file.ends.erase(file.ends.begin() + long(i));
      break;
    case 1:  // a line repeated
      file.text.insert(file.text.begin() + long(j), line);
      file.ends.insert(file.ends.begin() + long(j), file.ends[i]);
      break;
    case 2:  // lines out of order, the first and the end line too
      std::swap(file.text[i], file.text[j]);
      break;
    case 3:
    case 4: {  // a field's value
      const size_t blank = line.find(' ');
      const guards::SettingsField* f = format.field(line.substr(0, blank));
      if (f && blank != std::string::npos) line = line.substr(0, blank + 1) + OddValue(format, *f, line.substr(blank + 1), r);
      break;
    }
    case 5: {  // a field's name
      const size_t blank = line.find(' ');
      std::string name = line.substr(0, blank), rest = blank == std::string::npos ? "" : line.substr(blank);
      switch (r.below(5)) {
        case 0: name[0] = char(std::toupper(uint8_t(name[0]))); break;
        case 1: name += "s"; break;
        case 2: name = r.pick(std::vector<std::string>{"volume", "end", "port", "irq", "dma", ";", ""}); break;
        case 3: name = format.fields[r.below(format.fields.size())].name; break;
        default: name = name.substr(0, name.size() / 2); break;
      }
      line = name + rest;
      break;
    }
    case 6:  // blanks where they do not belong, or where they are harmless
      switch (r.below(4)) {
        case 0: line = r.pick(std::vector<std::string>{" ", "\t"}) + line; break;
        case 1: line += r.pick(std::vector<std::string>{" ", "\t", " \t\t "}); break;
        default: {
          const size_t blank = line.find(' ');
          if (blank != std::string::npos) line.replace(blank, 1, r.pick(std::vector<std::string>{"  ", "\t", " \t"}));
        }
      }
      break;
    case 7:  // a comment or a blank line anywhere, after the end line too
      file.text.insert(file.text.begin() + long(j), r.pick(std::vector<std::string>{
                                                        "", "   ", "; note", ";", "; \x80\xFF\xB3", "bits 8", "end"}));
      file.ends.insert(file.ends.begin() + long(j), "\r\n");
      break;
    case 8:  // the first line
      file.text[0] = r.pick(std::vector<std::string>{
          "SoundKit setup 2", "SoundKit setup 0", "SoundKit setup 01", "SoundKit setup +1", "SoundKit setup 1.0",
          "SoundKit setup", "SoundKit setup ", "soundkit setup 1", "SoundKit  setup 1", "SoundKit setup 1 ",
          "SoundKit setup 1\t", " SoundKit setup 1", "SoundKit setup 4294967297", "; SoundKit setup 1"});
      break;
    case 9:  // line ends
      file.ends[i] = r.pick(std::vector<std::string>{"\n", "\r\n", "\r", "\n\r", "\r\r\n", "", " \r\n", "\r \n"});
      break;
    case 10: {  // the end line
      auto it = std::find(file.text.begin(), file.text.end(), "end");
      if (it != file.text.end())
        *it = r.pick(std::vector<std::string>{"END", "end end", " end", "end;", "ends", "", "; end"});
      break;
    }
    default: {  // a file that grows to around its limit with comments or blanks
      const std::string pad = r.oneIn(2) ? "; padding padding padding" : "";
      const size_t target = format.max_bytes - 12 + r.below(24);
      size_t size = file.bytes().size();
      const size_t at = r.below(file.text.size() + 1);
      while (size + pad.size() + 2 <= target) {
        file.text.insert(file.text.begin() + long(at), pad);
        file.ends.insert(file.ends.begin() + long(at), "\r\n");
        size += pad.size() + 2;
      }
      if (size < target) file.text[std::min(at, file.text.size() - 1)] += std::string(target - size, ' ');
    }
  }
}

void DamageBytes(std::string& bytes, const SettingsFormat& format, Random& r) {
  if (bytes.empty()) return;
  const size_t at = r.below(bytes.size());
  switch (r.below(5)) {
    case 0: bytes[at] = char(r.byte()); break;
    case 1:
      bytes[at] = char(r.pick(std::vector<int>{0x00, 0x09, 0x0A, 0x0D, 0x1A, 0x1B, 0x7F, 0x80, 0xE9, 0xFF}));
      break;
    case 2: bytes.resize(at); break;  // cut short
    case 3: {
      std::string junk;
      for (int i = int(r.between(1, 8)); i > 0; --i) junk += char(r.byte());
      bytes.insert(at, junk);
      break;
    }
    default:  // far too long, or exactly at the limit
      bytes.resize(r.oneIn(2) ? format.max_bytes + r.below(3) : 1 + r.below(4 * format.max_bytes), '\n');
  }
}

// The settings as the model names them.
std::map<std::string, std::string> Named(const Settings& s) {
  return {{"device", soundkit::detail::Devices()[s.device]},
          {"port", soundkit::detail::PortName(s.port)},
          {"irq", std::to_string(s.irq)},
          {"dma", std::to_string(s.dma)},
          {"rate_hz", std::to_string(s.rate_hz)},
          {"bits", std::to_string(s.bits)},
          {"channels", std::to_string(s.channels)},
          {"interpolation", soundkit::detail::InterpolationName(s.interpolation)}};
}

std::string Listed(const std::map<std::string, std::string>& settings) {
  std::string s;
  for (const auto& [name, value] : settings) s += name + "=" + value + " ";
  return s;
}

class SettingsGuard : public testing_pc::ProgramTest {
 protected:
  void SetUp() override {
    run([] { soundkit::StartKit(); });
    format_ = guards::KitSettingsFormat(soundkit::detail::Devices());
  }

  // One file through the reader, against the model.
  void check(const std::vector<uint8_t>& file) {
    const guards::Verdict verdict = guards::Judge(format_, file);
    Settings read;
    std::string why;
    const bool accepted = soundkit::detail::ParseSettings(file, "MIDAS.CFG", read, why);
    const std::string context = "file:\n" + Printable(std::string(file.begin(), file.end()));
    if (verdict.settings) {
      ASSERT_TRUE(accepted) << "the model takes it, the kit says: " << why << "\n" << context;
      EXPECT_EQ(Listed(Named(read)), Listed(*verdict.settings)) << context;
      // What the kit writes of them reads back the same.
      Settings again;
      EXPECT_TRUE(soundkit::detail::ParseSettings(soundkit::detail::FormatSettings(read), "MIDAS.CFG", again, why));
      EXPECT_EQ(Listed(Named(again)), Listed(Named(read)));
      ++accepted_;
    } else {
      ASSERT_FALSE(accepted) << "the model refuses it (" << verdict.refusal << "), the kit reads "
                             << Listed(Named(read)) << "\n" << context;
      EXPECT_TRUE(guards::OnePlainLine(why)) << Printable(why);
      EXPECT_EQ(why.rfind("MIDAS.CFG", 0), 0u) << why;
      ++refused_;
    }
  }

  SettingsFormat format_;
  int accepted_ = 0, refused_ = 0;
};

TEST_F(SettingsGuard, ReaderAgreesWithTheModelOnDamagedFiles) {
  for (guards::Case c : guards::Cases(3000)) {
    SCOPED_TRACE(c.replay());
    Random& r = c.random;
    Lines lines = ValidFile(format_, r);
    const int damage = r.oneIn(6) ? 0 : int(r.between(1, 3));
    std::string bytes;
    for (int d = 0; d < damage; ++d)
      if (r.oneIn(3)) {
        bytes = lines.bytes();
        DamageBytes(bytes, format_, r);
        lines = Lines{{bytes}, {""}};  // further damage works on the bytes as one line
      } else {
        DamageLines(format_, lines, r);
      }
    bytes = lines.bytes();
    check(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (HasFailure()) break;
  }
  // Both verdicts come up often enough to mean something.
  const int cases = accepted_ + refused_;
  if (cases >= 100) {
    EXPECT_GT(accepted_, cases / 10);
    EXPECT_GT(refused_, cases / 3);
  }
}

// The same road through the kit's own operation on a machine: LoadSetup
// either puts the model's settings in force or ends with its one line.
TEST_F(SettingsGuard, LoadSetupEndsWithOneLineOrTheModelsSettings) {
  guards::ScratchFolder folder("settings-guard");
  const std::string file = "MIDAS.CFG";
  for (guards::Case c : guards::Cases(1000)) {
    SCOPED_TRACE(c.replay());
    Random& r = c.random;
    Lines lines = ValidFile(format_, r);
    for (int d = int(r.below(3)); d > 0; --d) DamageLines(format_, lines, r);
    std::string bytes = lines.bytes();
    if (r.oneIn(4)) DamageBytes(bytes, format_, r);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const guards::Verdict verdict = guards::Judge(format_, std::vector<uint8_t>(bytes.begin(), bytes.end()));

    machine::Machine m(config, &host);
    bool loaded = false;
    Settings in_force;
    EXPECT_EQ(runtime::runProgram(m,
                                  [&] {
                                    soundkit::StartKit();
                                    soundkit::LoadSetup(file.c_str());
                                    in_force = soundkit::detail::Current();
                                    loaded = true;
                                  }),
              0);
    ASSERT_EQ(loaded, verdict.settings.has_value()) << verdict.refusal << "\n" << Printable(bytes);
    if (loaded) {
      EXPECT_EQ(Listed(Named(in_force)), Listed(*verdict.settings));
    } else {
      auto row = [&](int n) { return guards::ScreenRow(m, n); };
      EXPECT_EQ(row(0).rfind("MIDAS Error: " + file, 0), 0u) << row(0);
      EXPECT_EQ(row(1), "") << "the error takes more than one line";
    }
    if (HasFailure()) break;
  }
}

// A value quoted from the file can make the line longer than the screen is
// wide: it is cut to one row, and the event log keeps all of it.
TEST_F(SettingsGuard, ALongQuotedValueKeepsTheErrorOnOneRow) {
  guards::ScratchFolder folder("settings-guard");
  const std::string device(60, 'x');
  std::FILE* f = std::fopen("MIDAS.CFG", "wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "SoundKit setup 2\r\ndevice %s\r\n", device.c_str());
  std::fclose(f);
  machine::Machine m(config, &host);
  host.events.clear();
  runtime::runProgram(m, [] {
    soundkit::StartKit();
    soundkit::LoadSetup("MIDAS.CFG");
  });
  const std::string row = guards::ScreenRow(m, 0);
  EXPECT_EQ(row.size(), 80u) << row;
  EXPECT_EQ(row.rfind("MIDAS Error: MIDAS.CFG: line 2: there is no sound device \"xxx", 0), 0u) << row;
  EXPECT_EQ(row.substr(77), "...");
  EXPECT_EQ(guards::ScreenRow(m, 1), "");
  const std::vector<std::string> errors = host.eventsWith("\"what\":\"error\"");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("device \\\"" + std::string(40, 'x') + "...\\\"\""), std::string::npos) << errors[0];
}

}  // namespace
