// The intro's main sequence: start-up, the six scenes in their fixed order,
// the music around them, the closing lines. Owns ScreenBuffer, which scenes B
// and E draw into.
#pragma once
#include <cstdint>

#include "machine/pc.h"

// The main sequence's 64000-byte block, with its segment and offset kept
// beside it (written right after each allocation, segment first). Valid only
// around scenes B and E; scenes address it through either form.
extern machine::FarPtr ScreenBuffer;
extern uint16_t ScreenBufferSeg;
extern uint16_t ScreenBufferOfs;

// The program's main procedure, run by the host on the virtual PC.
void IntroMain();

// A 64000-byte block from the heap for the sequence or a scene. When the heap
// cannot give it, the program ends in order: the music stops if it plays,
// text mode 3 comes back, one line names the block, exit code 0. `what` is the
// block's name as the line shows it ("ScreenBuffer", "FireBuffer", ...).
machine::FarPtr GetBlock(uint16_t size, const char* what);
