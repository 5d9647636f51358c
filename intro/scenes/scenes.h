// The intro's six scenes, called by the main sequence in this order. Each
// takes no arguments, runs its own frame loop and returns when its clock
// passes its duration or Esc (port 0x60 reads 1) is down. Each starts with
// the video mode, screen and palette the previous one left.
#pragma once
#include "runtime/pc.h"

void TitleScene();    // A: the title slides in, then holds 3 s
void MorphScene();    // B: dot figures turn and morph over the tiled floor
void FireScene();     // C: the turning frustum burns, 10 s
void LensScene();     // D: the lens bounces, circles and glides over a picture
void WhirlScene();    // E: the whirl under the logo, 21 lines of text
void CreditsScene();  // F: the credits fall into place and hold

// The scenes' Esc test: the keyboard controller's data port holds the make
// code of Esc (1) while Esc is down.
inline bool EscDown() { return pc::in(0x60) == 1; }
