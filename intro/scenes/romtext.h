// Text in mode 13h with the BIOS's 8 x 8 ROM font (128 glyphs at F000:FA6E),
// read straight from the ROM. Character k of a text has its cell's top-left
// pixel at (x + 8k, y); set glyph bits are drawn, clear bits left alone.
#pragma once
#include <cstdint>
#include <string_view>

#include "runtime/pc.h"

// CreditsScene: through PutPixel (clipped), glyph row r in colour
// mode * (y + 2r); mode 1 draws, mode 0 erases exactly what drawing sets.
void DrawShadedText(uint16_t x, uint16_t y, std::string_view text, uint8_t mode);
// The shared body of the scenes' DrawBufferedText forms (LensScene with
// LensBuffer, WhirlScene with ScreenBuffer): colour into the block's pixel
// and into video memory at the same place. No clipping: callers keep their
// text inside the 320 x 200 area.
void DrawBufferedTextInto(pc::FarPtr block, uint16_t x, uint16_t y, uint8_t colour,
                          std::string_view text);
