// tunebuild: turns the advert's song source (assets/bbsad/tune.txt) into the
// tune block the player reads, as generated C++ data.
//
//   tunebuild SONG.txt OUT.cpp
//
// The song source, one statement per line (a word that begins with '#'
// starts a comment):
//
//   ident "TEXT"            the player's identification line before the tune
//   title "TEXT"            TuneTitle, at most 20 characters
//   tag "TEXT"              the group tag after the patterns
//   header "TEXT"           TuneHeader's fields (padded to 49, then 0x1A)
//   order N N N ...         the order list (may continue on further lines)
//   inst N KIND "NAME" [B21 ... B32]   instrument slot N, bytes 21-32 in hex
//   phrase NAME [iN] [vHH] : TOKENS    a run of rows for one track; TOKENS
//                           may continue on the following lines
//   pattern N : T0 T1 T2 T3 one pattern: a 64-row phrase per track
//
// A token is one row: "." (empty), ".N" (N empty rows), "*NAME" (the rows
// of another phrase; "*NAME/N" only its first N rows), or a cell: an
// optional note ("C-2", "F#3"; octave = block) followed by modifiers "iN"
// (instrument, decimal), "vHH" (effect 5, carrier level) and "eXHH" (effect
// X, parameter HH). A note takes the phrase's instrument and level unless
// the cell gives its own; a cell with an effect other than 5 gets no default
// level. A phrase that gives an instrument or a level passes it to the
// phrases it includes, in place of theirs (so "phrase echo i7 v0A : .3
// *lead/61" is the lead three rows late and softer).
//
// Same source, same bytes: the output depends on nothing but the input.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Cell {
  uint8_t note = 0, inst = 0, effect = 0, param = 0;
};

struct Phrase {
  int default_inst = 0;
  int default_level = -1;
  std::vector<std::string> tokens;
  int line = 0;
};

struct Song {
  std::string ident, title, tag, header;
  std::vector<int> order;
  std::map<int, std::vector<uint8_t>> insts;  // 64-byte records
  std::map<std::string, Phrase> phrases;
  std::map<int, std::vector<std::string>> patterns;
};

[[noreturn]] void fail(int line, const std::string& what) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The quoted string at the start of s (after blanks); C escapes \r \n \\ \".
std::string quoted(const std::string& s, size_t& pos, int line) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  if (pos >= s.size() || s[pos] != '"') fail(line, "expected a quoted text");
  std::string out;
  for (++pos; pos < s.size() && s[pos] != '"'; ++pos) {
    char c = s[pos];
    if (c == '\\' && pos + 1 < s.size()) {
      char e = s[++pos];
      c = e == 'r' ? '\r' : e == 'n' ? '\n' : e;
    }
    out.push_back(c);
  }
  if (pos >= s.size()) fail(line, "unterminated text");
  ++pos;
  return out;
}

int hexValue(const std::string& s, int line) {
  if (s.empty() || s.size() > 2) fail(line, "bad hex byte '" + s + "'");
  int v = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) fail(line, "bad hex byte '" + s + "'");
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
  }
  return v;
}

int decValue(const std::string& s, int line, int lo, int hi) {
  if (s.empty() || s.size() > 3) fail(line, "bad number '" + s + "'");
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) fail(line, "bad number '" + s + "'");
  int v = std::stoi(s);
  if (v < lo || v > hi) fail(line, "number out of range '" + s + "'");
  return v;
}

Song parse(std::istream& in) {
  Song song;
  std::string raw;
  int line = 0;
  Phrase* open_phrase = nullptr;
  bool order_open = false;
  while (std::getline(in, raw)) {
    ++line;
    std::string text = raw;
    // A '#' that begins a word outside quotes starts a comment (inside a
    // word it is a sharp: "F#2").
    bool inq = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '"') inq = !inq;
      if (text[i] == '#' && !inq && (i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])))) {
        text.resize(i);
        break;
      }
    }
    std::vector<std::string> words = split(text);
    if (words.empty()) continue;
    const std::string& kw = words[0];
    size_t pos = text.find(kw) + kw.size();
    if (kw == "ident" || kw == "title" || kw == "tag" || kw == "header") {
      std::string v = quoted(text, pos, line);
      (kw == "ident" ? song.ident : kw == "title" ? song.title : kw == "tag" ? song.tag : song.header) = v;
      open_phrase = nullptr;
      order_open = false;
    } else if (kw == "order") {
      for (size_t i = 1; i < words.size(); ++i) song.order.push_back(decValue(words[i], line, 0, 255));
      open_phrase = nullptr;
      order_open = true;
    } else if (kw == "inst") {
      if (words.size() < 3) fail(line, "inst needs a slot and a kind");
      int slot = decValue(words[1], line, 1, 255);
      int kind = decValue(words[2], line, 0, 255);
      pos = text.find(words[2], text.find(words[1]) + words[1].size()) + words[2].size();
      std::string name = quoted(text, pos, line);
      if (name.size() > 20) fail(line, "instrument name longer than 20 characters");
      std::vector<std::string> bytes = split(text.substr(pos));
      if (!bytes.empty() && bytes.size() != 12) fail(line, "an instrument has 12 bytes (21-32)");
      std::vector<uint8_t> rec(64, 0);
      for (size_t i = 0; i < name.size(); ++i) rec[i] = static_cast<uint8_t>(name[i]);
      rec[20] = static_cast<uint8_t>(kind);
      for (size_t i = 0; i < bytes.size(); ++i) rec[21 + i] = static_cast<uint8_t>(hexValue(bytes[i], line));
      if (song.insts.count(slot)) fail(line, "instrument slot defined twice");
      song.insts[slot] = rec;
      open_phrase = nullptr;
      order_open = false;
    } else if (kw == "phrase") {
      size_t colon = text.find(':');
      if (colon == std::string::npos || words.size() < 2) fail(line, "phrase NAME [iN] [vHH] : rows");
      std::vector<std::string> head = split(text.substr(pos, colon - pos));
      if (head.empty()) fail(line, "phrase without a name");
      Phrase p;
      p.line = line;
      for (size_t i = 1; i < head.size(); ++i) {
        if (head[i][0] == 'i') p.default_inst = decValue(head[i].substr(1), line, 1, 255);
        else if (head[i][0] == 'v') p.default_level = hexValue(head[i].substr(1), line);
        else fail(line, "unknown phrase option '" + head[i] + "'");
      }
      if (song.phrases.count(head[0])) fail(line, "phrase '" + head[0] + "' defined twice");
      open_phrase = &(song.phrases[head[0]] = p);
      for (auto& t : split(text.substr(colon + 1))) open_phrase->tokens.push_back(t);
      order_open = false;
    } else if (kw == "pattern") {
      size_t colon = text.find(':');
      if (colon == std::string::npos || words.size() < 2) fail(line, "pattern N : four phrases");
      int n = decValue(words[1], line, 0, 255);
      std::vector<std::string> tracks = split(text.substr(colon + 1));
      if (song.patterns.count(n)) fail(line, "pattern defined twice");
      song.patterns[n] = tracks;
      open_phrase = nullptr;
      order_open = false;
    } else if (open_phrase) {
      for (auto& t : words) open_phrase->tokens.push_back(t);
    } else if (order_open) {
      for (auto& w : words) song.order.push_back(decValue(w, line, 0, 255));
    } else {
      fail(line, "unknown statement '" + kw + "'");
    }
  }
  return song;
}

uint8_t parseNote(const std::string& t, int line) {
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  std::string name = t.substr(0, 2);
  for (int s = 0; s < 12; ++s) {
    if (name == names[s]) {
      if (t.size() < 3 || t[2] < '0' || t[2] > '7') fail(line, "bad octave in '" + t + "'");
      return static_cast<uint8_t>((t[2] - '0') << 4 | (s + 1));
    }
  }
  fail(line, "bad note '" + t + "'");
}

struct Defaults {
  int inst = 0;    // 0: none given
  int level = -1;  // -1: none given
};

void expand(const Song& song, const std::string& name, std::vector<Cell>& out, int depth, int line,
            Defaults outer = {}) {
  auto it = song.phrases.find(name);
  if (it == song.phrases.end()) fail(line, "unknown phrase '" + name + "'");
  if (depth > 16) fail(line, "phrases include each other too deeply");
  const Phrase& p = it->second;
  Defaults d;
  d.inst = outer.inst ? outer.inst : p.default_inst;
  d.level = outer.level >= 0 ? outer.level : p.default_level;
  for (const std::string& t : p.tokens) {
    if (t[0] == '.') {
      int n = t.size() == 1 ? 1 : decValue(t.substr(1), p.line, 1, 256);
      out.insert(out.end(), n, Cell{});
      continue;
    }
    if (t[0] == '*') {
      size_t slash = t.find('/');
      std::vector<Cell> rows;
      expand(song, t.substr(1, slash == std::string::npos ? std::string::npos : slash - 1), rows, depth + 1,
             p.line, d);
      if (slash != std::string::npos) {
        int n = decValue(t.substr(slash + 1), p.line, 0, 256);
        if (static_cast<size_t>(n) > rows.size()) fail(p.line, "'" + t + "' asks for more rows than there are");
        rows.resize(static_cast<size_t>(n));
      }
      out.insert(out.end(), rows.begin(), rows.end());
      continue;
    }
    Cell c;
    size_t i = 0;
    bool has_inst = false, has_effect = false;
    if (t[0] >= 'A' && t[0] <= 'G') {
      c.note = parseNote(t, p.line);
      i = 3;
    }
    while (i < t.size()) {
      char m = t[i++];
      size_t j = i;
      while (j < t.size() && !(t[j] == 'i' || t[j] == 'v' || t[j] == 'e')) ++j;
      if (m == 'e') {  // effect digit then parameter
        if (j - i != 3) fail(p.line, "effect is eXHH in '" + t + "'");
        c.effect = static_cast<uint8_t>(hexValue(t.substr(i, 1), p.line));
        c.param = static_cast<uint8_t>(hexValue(t.substr(i + 1, 2), p.line));
        has_effect = true;
      } else if (m == 'v') {
        c.effect = 5;
        c.param = static_cast<uint8_t>(hexValue(t.substr(i, j - i), p.line));
        has_effect = true;
      } else if (m == 'i') {
        c.inst = static_cast<uint8_t>(decValue(t.substr(i, j - i), p.line, 0, 255));
        has_inst = true;
      } else {
        fail(p.line, "bad cell '" + t + "'");
      }
      i = j;
    }
    if (c.note) {
      if (!has_inst) c.inst = static_cast<uint8_t>(d.inst);
      if (!has_effect && d.level >= 0) {
        c.effect = 5;
        c.param = static_cast<uint8_t>(d.level);
      }
    }
    out.push_back(c);
  }
}

std::vector<uint8_t> buildTune(const Song& song) {
  if (song.header.size() > 49) throw std::runtime_error("header longer than 49 characters");
  if (song.title.size() > 20) throw std::runtime_error("title longer than 20 characters");
  if (song.order.empty() || song.order.size() > 256) throw std::runtime_error("the order list needs 1-256 positions");
  int inst_count = song.insts.empty() ? 0 : song.insts.rbegin()->first;
  int pattern_count = song.patterns.empty() ? 0 : song.patterns.rbegin()->first + 1;
  const int tracks = 4;
  std::vector<uint8_t> tune(0x146 + 64 * inst_count + 256 * tracks * pattern_count, 0);
  for (size_t i = 0; i < 49; ++i) tune[i] = i < song.header.size() ? song.header[i] : ' ';
  tune[49] = 0x1A;
  for (size_t i = 0; i < song.title.size(); ++i) tune[0x32 + i] = static_cast<uint8_t>(song.title[i]);
  for (size_t i = 0; i < song.order.size(); ++i) {
    if (!song.patterns.count(song.order[i]))
      throw std::runtime_error("order position " + std::to_string(i) + " names a pattern that does not exist");
    tune[0x46 + i] = static_cast<uint8_t>(song.order[i]);
  }
  for (const auto& [slot, rec] : song.insts)
    std::copy(rec.begin(), rec.end(), tune.begin() + 0x146 + 64 * (slot - 1));
  size_t patterns_at = 0x146 + 64 * inst_count;
  for (int p = 0; p < pattern_count; ++p) {
    auto it = song.patterns.find(p);
    if (it == song.patterns.end()) throw std::runtime_error("pattern " + std::to_string(p) + " is missing");
    if (it->second.size() != static_cast<size_t>(tracks))
      throw std::runtime_error("pattern " + std::to_string(p) + " needs four phrases");
    for (int k = 0; k < tracks; ++k) {
      std::vector<Cell> cells;
      expand(song, it->second[k], cells, 0, 0);
      if (cells.size() != 64)
        throw std::runtime_error("pattern " + std::to_string(p) + " track " + std::to_string(k) + ": phrase '" +
                                 it->second[k] + "' has " + std::to_string(cells.size()) + " rows, not 64");
      for (int r = 0; r < 64; ++r) {
        uint8_t* cell = &tune[patterns_at + 256 * tracks * p + r * 4 * tracks + 4 * k];
        cell[0] = cells[r].note;
        cell[1] = cells[r].inst;
        cell[2] = cells[r].effect;
        cell[3] = cells[r].param;
      }
    }
  }
  return tune;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tunebuild SONG.txt OUT.cpp\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error("cannot read the song");
    Song song = parse(in);
    std::vector<uint8_t> tune = buildTune(song);

    std::vector<uint8_t> image(song.ident.begin(), song.ident.end());
    while (image.size() % 16) image.push_back(0);
    size_t offset = image.size();
    image.insert(image.end(), tune.begin(), tune.end());
    image.insert(image.end(), song.tag.begin(), song.tag.end());

    std::ofstream out(argv[2], std::ios::binary);
    if (!out) throw std::runtime_error("cannot write the output");
    out << "// Generated by tools/tunebuild from assets/bbsad/tune.txt. Do not edit.\n"
        << "#include \"bbsad/data/tune.h\"\n\n"
        << "alignas(16) const uint8_t TuneImage[" << image.size() << "] = {";
    for (size_t i = 0; i < image.size(); ++i) {
      if (i % 16 == 0) out << "\n   ";
      char buf[8];
      std::snprintf(buf, sizeof buf, " 0x%02X,", image[i]);
      out << buf;
    }
    out << "\n};\n"
        << "const uint32_t TuneImageSize = " << image.size() << ";\n"
        << "const uint32_t TuneOffset = " << offset << ";\n"
        << "const uint32_t TuneSize = " << tune.size() << ";\n";
    if (!out) throw std::runtime_error("cannot write the output");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tunebuild: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
