// TitleScene's module (scene A): its off-screen block. TitleScene itself is
// declared in scenes.h; the block is declared here for the scene's tests.
#pragma once
#include <cstdint>

#include "runtime/pc.h"

// The scene's 64000-byte block: the title picture at (27, 47) on zeros.
// Allocated and cleared at the scene's start, released at its end; the
// scene's ShowVGP form addresses it through the two words.
extern pc::FarPtr TitleBuffer;
extern uint16_t TitleBufferSeg;
extern uint16_t TitleBufferOfs;
