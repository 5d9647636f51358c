// WhirlScene's twenty lines of text, shown one at a time every 1.5 s at row
// 110: for which party the intro was made, the competition, a blank, the
// greetings (lines 6 to 18), a closing line and a blank. Lines 1 to 7 are
// 20 characters long, lines 8 to 20 are 21; plain ASCII throughout, so every
// character has a glyph in the ROM font. Index 0 is unused.
#pragma once
#include <cstdint>
#include <string_view>

constexpr uint8_t WhirlTextCount = 20;
extern const std::string_view WhirlTexts[WhirlTextCount + 1];
