/*
 * Reads song text into a Song. One Parser takes the files in turn, so what one file defines is
 * known in the next, and each line goes to the handler of the block that is open: none, instrument
 * or pattern. Pattern names in the order list and instrument names in cells are only collected
 * during reading; finish turns them into numbers, so they may be used before they are defined. Any
 * fault in the text is thrown as a SongError and ends the parse.
 */
#include "song.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace s3m {
namespace {

// Copied into the order and instrument records, so that a name found to be unknown only in finish
// is still reported at the line that used it.
struct Place {
  std::string file;
  int line = 0;
  std::string str() const { return file + ":" + std::to_string(line); }
};

[[noreturn]] void fail(const Place& at, const std::string& what) {
  throw SongError(at.str() + ": " + what);
}

// Carriage returns count as blanks because loadSong opens files in binary mode, which can leave
// one at the end of each line.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Splits on blanks, keeping "quoted strings" as one token (without the quotes).
std::vector<std::string> tokens(const std::string& s, const Place& at) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r') { ++i; continue; }
    // A quote opens a string only at the start of a token; inside a word it is an ordinary
    // character. There are no escapes, and "" gives an empty token.
    if (s[i] == '"') {
      size_t j = s.find('"', i + 1);
      if (j == std::string::npos) fail(at, "unterminated string");
      out.push_back(s.substr(i + 1, j - i - 1));
      i = j + 1;
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != '\r') ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The bounds are inclusive and the whole text must be used up, so "12x" fails. errno is cleared
// first because strtol sets it on overflow but does not reset it on success.
long toInt(const std::string& s, long lo, long hi, const Place& at, const std::string& what) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || errno != 0) fail(at, what + " must be a whole number, not \"" + s + "\"");
  if (v < lo || v > hi)
    fail(at, what + " " + s + " is out of range " + std::to_string(lo) + "-" + std::to_string(hi));
  return v;
}

// The finite test turns away "inf" and "nan", which strtod accepts, and values too large for a
// double.
double toNumber(const std::string& s, const Place& at, const std::string& what) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || !std::isfinite(v)) fail(at, what + " must be a number, not \"" + s + "\"");
  return v;
}

bool isName(const std::string& s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Note names: C-, C#, D-, D#, E-, F-, F#, G-, G#, A-, A#, B- and the octave 1-8.
// Quirk: the module stores octave 4 for the note players call C-5 (the C-5 rate note), so the
// written octave is one above the stored one.
bool parseNote(const std::string& s, uint8_t& note) {
  static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                        "F#", "G-", "G#", "A-", "A#", "B-"};
  if (s.size() != 3) return false;
  if (s == "^^^") { note = kNoteOff; return true; }
  std::string head = s.substr(0, 2);
  head[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(head[0])));
  for (int i = 0; i < 12; ++i) {
    if (head == names[i] && s[2] >= '1' && s[2] <= '8') {
      // The octave goes in the high four bits and the semitone in the low four: "C-5" gives 0x40
      // and "A#4" gives 0x3A. On failure note is left untouched.
      note = static_cast<uint8_t>(((s[2] - '1') << 4) | i);
      return true;
    }
  }
  return false;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// An instrument name met in a cell, waiting for finish. The cell is held by indexes rather than by
// a pointer, since the pattern list keeps growing while more text is read.
struct PendingInstrument {
  size_t pattern;
  int row;
  int channel;
  std::string name;
  Place at;
};

// Call file once for each source text, in order, then finish once: finish moves the song out of
// the parser.
class Parser {
 public:
  void file(const std::string& name, const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    Place at{name, 0};
    while (std::getline(in, raw)) {
      ++at.line;
      std::string line = raw;
      // '#' starts a comment outside patterns' cells; note names use '#' too, so in a pattern
      // row only a '#' at the start of the line or after a blank starts a comment.
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
          line.resize(i);
          break;
        }
      }
      line = trim(line);
      if (line.empty()) continue;
      // Pattern rows go on as raw text, because they are split at '|' and quotes have no meaning
      // in them.
      if (block_ == Block::Pattern) { patternLine(line, at); continue; }
      std::vector<std::string> t = tokens(line, at);
      if (block_ == Block::Instrument) { instrumentLine(t, at); continue; }
      topLine(t, at);
    }
    // A block must close in the file that opens it; block_ outlives this call, so the next file's
    // first lines would otherwise be read as part of it.
    if (block_ != Block::None) fail(at, "missing \"end\" of " + blockName_);
  }

  Song finish() {
    Place nowhere{"song", 0};
    if (song_.channels.empty()) fail(nowhere, "no channel defined");
    if (orderNames_.empty()) fail(nowhere, "empty order list");
    for (auto& [name, at] : orderNames_) {
      auto it = patternIndex_.find(name);
      if (it == patternIndex_.end()) fail(at, "order names unknown pattern \"" + name + "\"");
      // The cast cannot lose anything, as topLine allows at most 100 patterns.
      song_.order.push_back(static_cast<uint8_t>(it->second));
    }
    if (song_.order.size() > 254) fail(nowhere, "order list longer than 254 entries");
    for (auto& p : pending_) {
      auto it = instrumentIndex_.find(p.name);
      if (it == instrumentIndex_.end()) fail(p.at, "unknown instrument \"" + p.name + "\"");
      // Stored counting from 1, because 0 in a cell means no instrument: the first one defined
      // becomes 1.
      song_.patterns[p.pattern].rows[p.row][p.channel].instrument = static_cast<uint8_t>(it->second + 1);
    }
    return std::move(song_);
  }

 private:
  enum class Block { None, Instrument, Pattern };

  void topLine(const std::vector<std::string>& t, const Place& at) {
    const std::string& d = t[0];
    // The count includes the directive itself, so want(2) means exactly one value.
    auto want = [&](size_t n) {
      if (t.size() != n) fail(at, "\"" + d + "\" takes " + std::to_string(n - 1) + " value(s)");
    };
    if (d == "title") {
      want(2);
      if (t[1].size() > 27) fail(at, "title longer than 27 characters");
      song_.title = t[1];
    } else if (d == "speed") {
      want(2);
      song_.speed = static_cast<uint8_t>(toInt(t[1], 1, 255, at, "speed"));
    } else if (d == "tempo") {
      want(2);
      song_.tempo = static_cast<uint8_t>(toInt(t[1], 33, 255, at, "tempo"));
    } else if (d == "global_volume") {
      want(2);
      song_.global_volume = static_cast<uint8_t>(toInt(t[1], 0, 64, at, "global volume"));
    } else if (d == "master_volume") {
      want(2);
      // The upper limit keeps bit 7 clear, which writeModule uses for the stereo flag.
      song_.master_volume = static_cast<uint8_t>(toInt(t[1], 16, 127, at, "master volume"));
    } else if (d == "stereo") {
      want(2);
      if (t[1] != "on" && t[1] != "off") fail(at, "stereo is on or off");
      song_.stereo = t[1] == "on";
    } else if (d == "channel") {
      if (t.size() != 4 || t[2] != "pan") fail(at, "channel takes: NAME pan 0-15");
      if (song_.channels.size() >= 16) fail(at, "more than 16 channels (the module has 16 sample channels)");
      // Cells are matched to channels by position and checked against the channels known so far,
      // so the list must be complete before any row is read.
      if (!patternIndex_.empty()) fail(at, "channels must be defined before the first pattern");
      song_.channels.push_back({t[1], static_cast<uint8_t>(toInt(t[3], 0, 15, at, "pan"))});
    } else if (d == "order") {
      if (t.size() < 2) fail(at, "order needs at least one pattern name");
      // Several order lines add up to one list, in the order they are read.
      for (size_t i = 1; i < t.size(); ++i) orderNames_.push_back({t[i], at});
    } else if (d == "instrument") {
      if (t.size() != 3 || !isName(t[1])) fail(at, "instrument takes: NAME \"Title\"");
      if (t[2].size() > 27) fail(at, "instrument title longer than 27 characters");
      uint8_t n;
      // Cells tell their fields apart by form alone and try notes, volumes and effects before
      // names, so an instrument with such a name could not be reached. "Bad" is refused, being
      // effect B with the hex digits "ad"; "bad" is allowed.
      if (parseNote(t[1], n) || (t[1].size() == 3 && ((t[1][0] == 'v' && std::isdigit(static_cast<unsigned char>(t[1][1]))) ||
                                                       (t[1][0] >= 'A' && t[1][0] <= 'Z' && isHex(t[1][1]) && isHex(t[1][2])))))
        fail(at, "instrument name \"" + t[1] + "\" reads like a note, volume or effect");
      if (instrumentIndex_.count(t[1])) fail(at, "instrument \"" + t[1] + "\" defined twice");
      if (song_.instruments.size() >= 99) fail(at, "more than 99 instruments");
      instrumentIndex_[t[1]] = song_.instruments.size();
      song_.instruments.push_back({t[1], t[2], {}, {}, at.str()});
      block_ = Block::Instrument;
      blockName_ = "instrument " + t[1];
    } else if (d == "pattern") {
      if (t.size() != 2 || !isName(t[1])) fail(at, "pattern takes: NAME");
      if (song_.channels.empty()) fail(at, "pattern before any channel is defined");
      if (patternIndex_.count(t[1])) fail(at, "pattern \"" + t[1] + "\" defined twice");
      if (song_.patterns.size() >= 100) fail(at, "more than 100 patterns");
      patternIndex_[t[1]] = song_.patterns.size();
      song_.patterns.push_back({t[1]});
      block_ = Block::Pattern;
      blockName_ = "pattern " + t[1];
      // Lets row 0 pass as the first row of the new pattern.
      lastRow_ = -1;
    } else {
      fail(at, "unknown directive \"" + d + "\"");
    }
  }

  void instrumentLine(const std::vector<std::string>& t, const Place& at) {
    Instrument& ins = song_.instruments.back();
    if (t[0] == "end") {
      if (t.size() != 1) fail(at, "\"end\" takes nothing");
      if (ins.layers.empty()) fail(at, "instrument " + ins.name + " has no layer");
      block_ = Block::None;
      return;
    }
    size_t first = 0;
    // Chosen afresh for each line: a line that starts with "layer" fills that layer, and any other
    // line fills the instrument itself, even after a layer. A layer's parameters must therefore
    // stand on its own line.
    std::map<std::string, double>* params = &ins.params;
    if (t[0] == "layer") {
      if (t.size() < 2) fail(at, "layer needs a wave");
      ins.layers.push_back({t[1], {}, at.line});
      params = &ins.layers.back().params;
      first = 2;
    }
    if ((t.size() - first) % 2 != 0) fail(at, "parameters come in pairs: key value");
    for (size_t i = first; i < t.size(); i += 2) {
      if (!isName(t[i])) fail(at, "bad parameter name \"" + t[i] + "\"");
      // Repeats are checked within one map only, so a key may appear on the instrument and again
      // on each layer.
      if (params->count(t[i])) fail(at, "parameter " + t[i] + " given twice");
      // A root is written as a note but stored as a count of semitones: "C-5" is 0x40, giving 4 *
      // 12 + 0 = 48. The note-off mark has to be refused separately because parseNote accepts it.
      if (t[i] == "root") {
        uint8_t n;
        if (!parseNote(t[i + 1], n) || n == kNoteOff) fail(at, "root must be a note like C-5");
        (*params)[t[i]] = (n >> 4) * 12 + (n & 15);
      } else {
        (*params)[t[i]] = toNumber(t[i + 1], at, t[i]);
      }
    }
  }

  void patternLine(const std::string& line, const Place& at) {
    Pattern& pat = song_.patterns.back();
    if (line == "end") { block_ = Block::None; return; }
    // Without a '|' the whole line is taken as the row number, and the row gets no cells.
    size_t bar = line.find('|');
    std::string rowText = trim(line.substr(0, bar));
    int row = static_cast<int>(toInt(rowText, 0, kRowsPerPattern - 1, at, "row"));
    // Rows must rise strictly, which also catches a row given twice. Gaps are allowed, and skipped
    // rows stay as they were created.
    if (row <= lastRow_) fail(at, "row " + rowText + " does not come after row " + std::to_string(lastRow_));
    lastRow_ = row;
    int channel = 0;
    while (bar != std::string::npos) {
      size_t next = line.find('|', bar + 1);
      // An empty cell between two bars still uses up a channel: in "4 || C-5 bass" the note lands
      // on channel 1. Channels beyond the last cell given are left alone.
      std::string cellText = trim(line.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1));
      bar = next;
      if (next == std::string::npos && cellText.empty()) break;  // a closing '|'
      if (channel >= static_cast<int>(song_.channels.size()))
        fail(at, "more cells than the " + std::to_string(song_.channels.size()) + " channels");
      cell(cellText, pat.rows[row][channel], row, channel, at);
      ++channel;
    }
  }

  // Fields may come in any order, each kind at most once. "C-5 bass v40 A06" sets note 0x40,
  // volume 40, command 1 and info 6, and queues "bass" for finish.
  void cell(const std::string& text, Cell& c, int row, int channel, const Place& at) {
    bool haveNote = false, haveIns = false, haveVol = false, haveEffect = false;
    std::istringstream in(text);
    std::string f;
    auto once = [&](bool& seen, const char* what) {
      if (seen) fail(at, std::string("two ") + what + "s in one cell: \"" + text + "\"");
      seen = true;
    };
    while (in >> f) {
      uint8_t note;
      if (f == "---" || f == "...") {  // an empty note or effect field
        continue;
      } else if (f == "..") {  // an empty instrument or volume field
        continue;
      } else if (parseNote(f, note)) {
        once(haveNote, "note");
        c.note = note;
      } else if (f.size() == 3 && f[0] == 'v' && std::isdigit(static_cast<unsigned char>(f[1])) &&
                 std::isdigit(static_cast<unsigned char>(f[2]))) {
        once(haveVol, "volume");
        // The form lets through v00 to v99; the range check then stops everything above 64.
        c.volume = static_cast<int8_t>(toInt(f.substr(1), 0, 64, at, "volume"));
      } else if (f.size() == 3 && f[0] >= 'A' && f[0] <= 'Z' && isHex(f[1]) && isHex(f[2])) {
        once(haveEffect, "effect");
        // Letters count from 1, so that 0 stays free to mean no effect.
        c.command = static_cast<uint8_t>(f[0] - 'A' + 1);
        c.info = static_cast<uint8_t>(std::stoi(f.substr(1), nullptr, 16));
      } else if (isName(f)) {
        once(haveIns, "instrument");
        // The open pattern is the last in the list. The cell's instrument number is not set until
        // finish looks the name up.
        pending_.push_back({song_.patterns.size() - 1, row, channel, f, at});
      } else {
        fail(at, "cannot read \"" + f + "\" in cell \"" + text + "\"");
      }
    }
  }

  Song song_;
  Block block_ = Block::None;
  std::string blockName_;
  int lastRow_ = -1;
  std::map<std::string, size_t> instrumentIndex_, patternIndex_;
  std::vector<std::pair<std::string, Place>> orderNames_;
  std::vector<PendingInstrument> pending_;
};

}  // namespace

Song parseSong(const std::vector<std::pair<std::string, std::string>>& files) {
  Parser p;
  // The order of the files matters: channels must be defined in an earlier file than the first
  // pattern, or above it in the same one.
  for (auto& [name, text] : files) p.file(name, text);
  return p.finish();
}

Song loadSong(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  // A path that does not exist also gives false here, and is then reported when the file fails to
  // open.
  if (fs::is_directory(path, ec)) {
    for (auto& e : fs::directory_iterator(path, ec))
      if (e.is_regular_file() && e.path().extension() == ".txt") names.push_back(e.path().string());
    // Directory order is unspecified, and instruments and patterns are numbered as they are read,
    // so sorting keeps the result the same from run to run.
    std::sort(names.begin(), names.end());
    if (names.empty()) throw SongError(path + ": no .txt song files in this folder");
  } else {
    names.push_back(path);
  }
  std::vector<std::pair<std::string, std::string>> files;
  for (auto& n : names) {
    std::ifstream in(n, std::ios::binary);
    if (!in) throw SongError(n + ": cannot read the file");
    std::ostringstream s;
    s << in.rdbuf();
    files.push_back({fs::path(n).filename().string(), s.str()});
  }
  return parseSong(files);
}

}  // namespace s3m
