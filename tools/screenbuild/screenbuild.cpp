// screenbuild: the advert's figure strip and text pages as C++ data.
//
//   screenbuild LOGO.txt PAGES.txt OUT.cpp
//
// LOGO.txt: twelve blocks "slot N" (N = 0-11), each 22 lines of 21 pixel
// characters, one character per pixel:
//   .  0 background    #  16 black outline    r  4 dark red    o  6 orange
//   b  8 blue          g  10 grey             l  11 light grey
//   y  12 amber        w  15 white
// Slot k lands at columns 23k-23k+20 of LogoStrip (22 rows of 320 bytes);
// columns 21-22 of each slot and 276-319 stay 0.
//
// PAGES.txt: blocks "page N" (N = 1-7) of 16 lines "|TEXT|" (18 characters
// of text, UTF-8 for the code page 437 glyphs used: heart, full block, lower
// and upper half block), and one line: exit "TEXT". Each page line is
// followed by LF CR (the very first by CR LF) and each page by '$', 321
// bytes a page; a last line of 19 characters puts its '$' one byte later.
//
// Same source, same bytes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 22, kWidth = 320, kSlotWidth = 23, kFigureWidth = 21, kSlots = 12;

int pixelColour(char c) {
  switch (c) {
    case '.': return 0;
    case '#': return 16;
    case 'r': return 4;
    case 'o': return 6;
    case 'b': return 8;
    case 'g': return 10;
    case 'l': return 11;
    case 'y': return 12;
    case 'w': return 15;
    default: return -1;
  }
}

std::vector<std::string> readLines(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<std::string> lines;
  std::string s;
  while (std::getline(in, s)) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
    lines.push_back(s);
  }
  return lines;
}

std::vector<uint8_t> buildStrip(const char* path) {
  std::vector<std::string> lines = readLines(path);
  std::vector<uint8_t> strip(kRows * kWidth, 0);
  std::vector<bool> seen(kSlots, false);
  for (size_t i = 0; i < lines.size(); ++i) {
    int slot;
    if (std::sscanf(lines[i].c_str(), "slot %d", &slot) != 1) continue;
    if (slot < 0 || slot >= kSlots || seen[slot])
      throw std::runtime_error("line " + std::to_string(i + 1) + ": bad or repeated slot");
    seen[slot] = true;
    for (int r = 0; r < kRows; ++r) {
      size_t at = i + 1 + r;
      if (at >= lines.size() || lines[at].size() != kFigureWidth)
        throw std::runtime_error("line " + std::to_string(at + 1) + ": a slot row is 21 pixels");
      for (int x = 0; x < kFigureWidth; ++x) {
        int c = pixelColour(lines[at][x]);
        if (c < 0) throw std::runtime_error("line " + std::to_string(at + 1) + ": unknown pixel character");
        strip[r * kWidth + slot * kSlotWidth + x] = static_cast<uint8_t>(c);
      }
    }
    i += kRows;
  }
  for (int k = 0; k < kSlots; ++k)
    if (!seen[k]) throw std::runtime_error("slot " + std::to_string(k) + " is missing");
  return strip;
}

// UTF-8 text -> code page 437 for the characters the pages use.
std::vector<uint8_t> toCp437(const std::string& s, size_t line) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::string seq = s.substr(i, 3);
    if (seq == "\u2665") out.push_back(3);
    else if (seq == "\u2588") out.push_back(219);
    else if (seq == "\u2584") out.push_back(220);
    else if (seq == "\u2580") out.push_back(223);
    else throw std::runtime_error("line " + std::to_string(line) + ": character outside the page set");
    i += 3;
  }
  return out;
}

void buildPages(const char* path, std::vector<uint8_t>& pages, std::vector<uint8_t>& exit_line) {
  std::vector<std::string> lines = readLines(path);
  int expected_page = 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    int page;
    const std::string& l = lines[i];
    if (l.rfind("exit \"", 0) == 0) {
      size_t end = l.rfind('"');
      if (end <= 5) throw std::runtime_error("line " + std::to_string(i + 1) + ": exit \"TEXT\"");
      exit_line = toCp437(l.substr(6, end - 6), i + 1);
      exit_line.push_back('$');
      continue;
    }
    if (std::sscanf(l.c_str(), "page %d", &page) != 1) continue;
    if (page != expected_page++) throw std::runtime_error("line " + std::to_string(i + 1) + ": pages go 1 to 7 in turn");
    size_t start = pages.size();
    for (int r = 0; r < 16; ++r) {
      size_t at = i + 1 + r;
      if (at >= lines.size()) throw std::runtime_error("page " + std::to_string(page) + " is short");
      const std::string& t = lines[at];
      if (t.size() < 2 || t.front() != '|' || t.back() != '|')
        throw std::runtime_error("line " + std::to_string(at + 1) + ": a page line is |TEXT|");
      std::vector<uint8_t> text = toCp437(t.substr(1, t.size() - 2), at + 1);
      bool last_of_last = page == 7 && r == 15;
      if (text.size() != (last_of_last ? 19u : 18u))
        throw std::runtime_error("line " + std::to_string(at + 1) + ": a page line has 18 characters");
      pages.insert(pages.end(), text.begin(), text.end());
      if (page == 1 && r == 0) {
        pages.push_back(13);
        pages.push_back(10);
      } else {
        pages.push_back(10);
        pages.push_back(13);
      }
    }
    pages.push_back('$');
    size_t size = pages.size() - start;
    if (page < 7 && size != 321) throw std::runtime_error("a page is 321 bytes");
    i += 16;
  }
  if (expected_page != 8) throw std::runtime_error("there are seven pages");
  if (exit_line.empty()) throw std::runtime_error("the exit line is missing");
}

void writeArray(std::ostream& out, const char* decl, const std::vector<uint8_t>& v, int per_line) {
  out << decl << " = {";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % per_line == 0) out << "\n   ";
    out << ' ' << int(v[i]) << ',';
  }
  out << "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: screenbuild LOGO.txt PAGES.txt OUT.cpp\n");
    return 2;
  }
  try {
    std::vector<uint8_t> strip = buildStrip(argv[1]);
    std::vector<uint8_t> pages, exit_line;
    buildPages(argv[2], pages, exit_line);
    std::ostringstream out;
    out << "// Generated by tools/screenbuild from assets/bbsad/logo.txt and assets/bbsad/pages.txt.\n"
        << "// Do not edit.\n#include \"bbsad/data/screens.h\"\n\n";
    writeArray(out, "const uint8_t LogoStrip[7040]", strip, 23);
    writeArray(out, ("const uint8_t TextPages[" + std::to_string(pages.size()) + "]").c_str(), pages, 20);
    writeArray(out, ("const uint8_t ExitLine[" + std::to_string(exit_line.size()) + "]").c_str(), exit_line, 20);
    out << "const uint32_t TextPagesSize = " << pages.size() << ";\n"
        << "const uint32_t ExitLineSize = " << exit_line.size() << ";\n";
    std::ofstream file(argv[3], std::ios::binary);
    file << out.str();
    if (!file) throw std::runtime_error("cannot write the output");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screenbuild: %s\n", e.what());
    return 1;
  }
  return 0;
}
