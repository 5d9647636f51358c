/*
 * Turns the text page at 0xB8000 into UTF-8 lines, trimming each row before converting it.
 */
#include "host/text_screen.h"

#include <cstdint>
#include <vector>

#include "machine/romdata.h"

namespace host {

namespace {

// Writes at most three bytes, so u must be below 0x10000.
void appendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

}  // namespace

std::string textScreen(machine::Machine& m, bool all_rows) {
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) {
    int keep = 0;
    for (int c = 79; c >= 0; --c) {
      // A cell is two bytes, character then attribute; only the character is read.
      uint8_t ch = m.memory.raw(0xB8000 + uint32_t(r * 80 + c) * 2);
      if (ch != 0x20 && ch != 0x00) {
        keep = c + 1;
        break;
      }
    }
    std::string line;
    for (int c = 0; c < keep; ++c) appendUtf8(line, machine::kCp437Unicode[m.memory.raw(0xB8000 + uint32_t(r * 80 + c) * 2)]);
    rows.push_back(line);
  }
  if (!all_rows) {
    // Empty rows above the cursor's stay: with the last text in row 3 and the cursor in row 5,
    // five rows remain, row 4 blank.
    int cursor_row = m.vga.cursorLocation() / 80;
    while (!rows.empty() && rows.back().empty() && int(rows.size()) > cursor_row) rows.pop_back();
  }
  std::string out;
  for (const auto& line : rows) out += line + "\n";
  return out;
}

}  // namespace host
