// Mode 13h screen, palette and keyboard primitives shared by the main
// sequence and the scenes. No state, nothing to initialise; each reaches the
// VGA card or the BIOS directly.
#pragma once
#include <cstdint>

// Mode 13h's picture: 320 x 200 bytes at A000:0000; the blocks the scenes
// build their frames in hold a whole one.
constexpr uint16_t kVideoSeg = 0xA000;
constexpr uint16_t kScreenBytes = 64000;

// int 10h with AX = mode (function 00h for modes below 100h). Called by the
// main sequence and TitleScene with 13h.
void SetMode(uint16_t mode);
// Polls 0x3DA until bit 3 (vertical retrace) is set. Returns at once during a
// retrace: it waits only for a retrace to be in progress, never for one to end.
void WaitRetrace();
// Writes colour at A000:y*320+x when 1 <= x <= 318 and 1 <= y <= 198
// (unsigned comparisons: the border rows and columns are never written).
void PutPixel(uint16_t x, uint16_t y, uint8_t colour);
// Index to 0x3C8, then red, green, blue to 0x3C9, unmasked.
void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Discards every key waiting in the BIOS buffer (tail := head).
void FlushKeys();
// Waits for one key (int 16h function 10h): its character code, or its scan
// code for keys whose character code is 0 or E0h.
uint8_t GetKey();
