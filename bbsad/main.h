// The advert from entry to exit: the tune header into the player's
// settings, the show loop (a text page fading in beside the walking figure,
// enlarged seven times), the closing animation on Esc, the exit line.
//
// Hardware used directly:
//   0x3C8 / 0x3C9   DAC write index and data (entries 0-15, the text's 7)
//   0x3DA           input status 1, bit 3 = vertical retrace
//   0x60            keyboard controller data: 1 = the make code of Esc
//   A000:0000       mode 13h video memory
// BIOS int 10h functions 00h (mode) and 02h (cursor); DOS int 21h functions
// 09h (print to '$') and 4Ch (end).
#pragma once
#include <cstdint>

#include "runtime/pc.h"

// The program's main procedure (run by the host, or by a test).
void BbsadMain();

// Loop state, kept by BbsadMain; visible for tests.
extern uint16_t frameCount;  // frames shown so far of the current logo frame
extern uint16_t logoOffset;  // first source column of the current slot (23 * slot)
extern uint8_t walkCycles;   // complete walk cycles shown on the current page
extern uint16_t pageOffset;  // offset of the current page in TextPages (321 * page)
extern uint8_t greyLevel;    // the text's DAC level for the next frame

// An n-digit (2 or 4) hex field of the tune header at `at`: a character above
// '9' counts as its code - 55, any other as its code - 48. Nothing is checked.
uint16_t ReadHexField(pc::FarPtr at, uint8_t digits);
// Start-up: the player's TuneSettings from TuneHeader.
void ParseTuneHeader();
// Start-up: DAC entries 0-15 from LogoPalette.
void LoadLogoPalette();
// Every frame: DAC entry 7 (the text) to grey `level`.
void SetTextGrey(uint8_t level);
// Every frame: until bit 3 of 0x3DA is 1 (a retrace in progress counts).
void WaitRetraceStart();
// Every frame: the page at `offset` in TextPages from text row 4, column 0.
void PrintPage(uint16_t offset);
// Every frame: the strip's slot from column `offset`, seven times enlarged,
// at (150, 20) to (303, 173).
void DrawLogo(uint16_t offset);
