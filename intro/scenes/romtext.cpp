// Text in mode 13h with the BIOS's 8 x 8 font, read glyph byte by glyph byte
// from the ROM at F000:FA6E. Bit 7 of a glyph byte is the leftmost pixel of
// its row; set bits are drawn, clear bits left alone. Both routines walk the
// text the same way and differ only in where each set bit goes.
#include "intro/scenes/romtext.h"

#include "intro/support/screen.h"

namespace {

constexpr uint16_t kFontSeg = 0xF000;
constexpr uint16_t kFontOfs = 0xFA6E;
constexpr uint16_t kSurfaceBytes = 64000;

// Calls put(column, row, glyph row) for every set glyph bit of the text at
// (x, y), character by character, row by row, left to right. The text is
// the program's length-prefixed string: at most 255 characters.
template <typename Put>
void WalkGlyphs(uint16_t x, uint16_t y, std::string_view text, Put put) {
  const size_t length = text.size() < 255 ? text.size() : 255;
  for (size_t k = 0; k < length; ++k) {
    // Quirk: only characters 0-127 have glyphs at F000:FA6E; a character
    // above 127 reads whatever ROM follows the table. The scenes draw ASCII.
    const uint16_t glyph = uint16_t(kFontOfs + 8 * uint8_t(text[k]));
    for (uint8_t r = 0; r < 8; ++r) {
      const uint8_t bits = pc::peek(kFontSeg, uint16_t(glyph + r));
      for (int bit = 7; bit >= 0; --bit)
        if (bits & (1 << bit)) put(uint16_t(x + 7 - bit), uint16_t(y + r), r);
    }
    x = uint16_t(x + 8);
  }
}

}  // namespace

void DrawShadedText(uint16_t x, uint16_t y, std::string_view text, uint8_t mode) {
  WalkGlyphs(x, y, text, [&](uint16_t px, uint16_t py, uint8_t r) {
    PutPixel(px, py, uint8_t(mode * (y + 2 * r)));
  });
}

void DrawBufferedTextInto(pc::FarPtr block, uint16_t x, uint16_t y, uint8_t colour,
                          std::string_view text) {
  WalkGlyphs(x, y, text, [&](uint16_t px, uint16_t py, uint8_t) {
    const uint16_t ofs = uint16_t(py * 320 + px);
    // Quirk mended: nothing is clipped (a pixel right of column 319 lands on
    // the next row, as it always did), but a pixel whose byte would lie past
    // the 64000-byte block is skipped rather than written into the heap
    // beyond it.
    if (ofs >= kSurfaceBytes) return;
    pc::poke(block, ofs, colour);
    pc::poke(0xA000, ofs, colour);
  });
}
