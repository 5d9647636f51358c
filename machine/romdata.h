// The PC's built-in data: character sets and default palettes, generated at
// build time by tools/pcdata from Debian's console-data fonts.
//
// Used by the VGA (text-mode glyphs, palettes loaded on a mode set) and by
// the BIOS (the 8 x 8 font copied into ROM at F000:FA6E and used by the
// mode 13h teletype).
#pragma once
#include <cstdint>

namespace machine {

extern const uint8_t kVgaFont8x16[256 * 16];  // text mode, 16 rows a glyph
extern const uint8_t kPcFont8x8[256 * 8];     // the BIOS 8 x 8 character set
extern const uint8_t kTextModePalette[64 * 3];  // DAC 0-63 after mode 03h
extern const uint8_t kMode13Palette[256 * 3];   // DAC 0-255 after mode 13h
// What each code page 437 character stands for in Unicode (the hosts' text
// dumps), from the same font's Unicode table.
extern const uint16_t kCp437Unicode[256];

}  // namespace machine
