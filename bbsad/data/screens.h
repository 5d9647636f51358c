// The advert's screen data: the figure's palette and bitmap strip, the seven
// text pages and the exit line. Read by the main routine: LogoPalette at
// start-up, LogoStrip and TextPages every frame, ExitLine once at the end.
// LogoStrip, TextPages and ExitLine are built by tools/screenbuild from
// assets/bbsad/logo.txt and assets/bbsad/pages.txt.
#pragma once
#include <cstdint>

// DAC entries 0-15, red, green, blue (0-63 each).
extern const uint8_t LogoPalette[48];

// 22 rows of 320 palette indices; twelve frame slots of 23 columns (slot k
// at column 23k, the figure in its columns 0-20): slots 0-3 the walk cycle,
// 4-10 the closing sequence, 11 empty.
extern const uint8_t LogoStrip[7040];

// Seven pages 321 bytes apart, each printed by DOS up to its '$'.
extern const uint8_t TextPages[2248];
extern const uint32_t TextPagesSize;

// "FUNGOLATRIUM BBS:" and the board's numbers, '$'-terminated.
extern const uint8_t ExitLine[];
extern const uint32_t ExitLineSize;
