// The PC BIOS and the VGA BIOS, as native routines behind the vector table.
//
//   int 08h  timer tick (IRQ 0): advances the tick count at 0040:006C,
//            rolls over at midnight (0x1800B0 ticks, flag at 0040:0070),
//            calls int 1Ch, ends the interrupt at the Pic
//   int 09h  keyboard (IRQ 1): reads port 0x60, keeps the shift states at
//            0040:0017, queues key words (scan code high, character low) in
//            the 16-word ring at 0040:001E (head 0040:001A, tail 0040:001C);
//            a full ring drops the key; Ctrl+Break empties it and calls
//            int 1Bh
//   int 10h  video: 00h set mode (03h, 13h; bit 7 keeps memory), 01h cursor
//            shape, 02h set cursor, 03h read cursor, 0Eh teletype (text mode
//            and mode 13h, where it draws an 8 x 8 glyph in colour BL on a
//            cell of colour 0), 1012h set and 1017h read a block of DAC
//            registers
//   int 16h  keyboard: 00h/10h read a key (waits), 01h/11h is a key waiting
//            (ZF clear when one is), 02h shift flags
//   int 1Ah  00h read the tick count
//   int 1Bh, int 1Ch  default handlers (return at once)
//
// ROM: the 8 x 8 font's first 128 glyphs at F000:FA6E; the full 256-glyph
// 8 x 8 font of the video BIOS at C000:4000, pointed to by vector 43h.
#pragma once
#include <cstdint>

#include "machine/clock.h"

namespace machine {

class Machine;

// Installs the BIOS into a machine at power-on; the time of day starts at
// start_seconds after midnight. Called by the Machine's constructor.
void installBios(Machine& machine, uint32_t start_seconds);

// DOS's console output (int 21h 02h and 09h, machine/dos.cpp) sends each
// character through int 10h AH=0Eh; before its INT, `before_ns` of DOS's
// own work on it (the string's byte read) is not spent yet. In the common
// case the character is done here at once, its time (that work, the INT,
// the BIOS call and the glyph's 64 writes) in one step, exactly as the way
// through the vector does it: where vector 10h names this BIOS's routine,
// the screen is in mode 13h, the character draws a glyph (no BEL, BS, LF
// or CR) on a cell of the screen without scrolling it, no interrupt is
// pending and no event falls before the end of that time. Returns false,
// having done and spent nothing, otherwise.
bool teletypeAtOnce(uint8_t ch, uint8_t colour, ns_t before_ns);

// BIOS tick count for a time of day: seconds * 1193182 / 65536.
uint32_t ticksForSeconds(uint32_t seconds);

constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr uint16_t kFontRomSeg = 0xF000, kFontRomOfs = 0xFA6E;

}  // namespace machine
