// The intro's heap blocks: GetBlock, which every part of the intro takes its
// 64000-byte and smaller blocks from, and ScreenBuffer, the main sequence's
// block that MorphScene and WhirlScene draw into.
#pragma once
#include <cstdint>

#include "runtime/pc.h"

// The main sequence's 64000-byte block, with its segment and offset kept
// beside it (written right after each allocation, segment first). The main
// sequence allocates it before MorphScene and again before WhirlScene and
// frees it after each; valid only around those two scenes, which address it
// through either form.
extern pc::FarPtr ScreenBuffer;
extern uint16_t ScreenBufferSeg;
extern uint16_t ScreenBufferOfs;

// A block of `size` bytes from the heap, for the sequence, a scene or the
// picture decoder. When the heap cannot give it, the program ends in order:
// text mode 3 comes back, one line names the block, and Halt(0) runs the
// exit procedures, among them the sound kit's, which stops the music if it
// plays. `what` is the block's name as the line shows it ("ScreenBuffer",
// "FireBuffer", ...).
pc::FarPtr GetBlock(uint16_t size, const char* what);
