// The intro's main sequence: start-up, the six scenes in their fixed order,
// the music around them, the closing lines. Allocates ScreenBuffer (declared
// with GetBlock in support/blocks.h) around MorphScene and WhirlScene.
#pragma once

#include "intro/support/blocks.h"

// The program's main procedure, run by the host on the virtual PC.
void IntroMain();
