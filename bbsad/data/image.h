// The program's data segment in the machine's memory, as DOS's loader left
// it before the program's first instruction:
//
//   LogoPalette   48 bytes
//   LogoStrip     7040 bytes, right after LogoPalette
//   TextPages     2248 bytes (seven pages 321 bytes apart)
//   ExitLine      '$'-terminated
//   the player's identification line, from a 16-byte boundary
//   the tune      from the next 16-byte boundary (TuneImage's layout)
//   the group tag after the tune
//
// Everything the program reads by segment and offset (texts printed through
// DOS, the tune the player walks, the palette and the strip) is read from
// here. LoadImage is called once by BbsadMain before anything else runs, and
// by tests that run parts of the program on a fresh machine; it hands the
// bytes to the program loader, which places them as DOS's loader did.
#pragma once
#include "runtime/pc.h"

extern pc::FarPtr LogoPalettePtr;
extern pc::FarPtr LogoStripPtr;
extern pc::FarPtr TextPagesPtr;
extern pc::FarPtr ExitLinePtr;
// The tune's first byte (TuneHeader), at offset 0 of its own segment: the
// player addresses every part of the tune from here with 16-bit offsets.
extern pc::FarPtr TuneStart;

void LoadImage();
