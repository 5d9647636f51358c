// MorphScene's state and helpers (scene B). The state is global and kept
// across frames; the main sequence calls MorphScene once (scenes.h), and the
// helpers below are the scene's own, called from its frames.
#pragma once
#include <cstdint>

#include "intro/scenes/figures.h"

// Screen column added to every projected x; runs 60 ... 261 ... 59 ... 60.
extern uint16_t CentreX;
// Added to CentreX once a frame, negated at the turning points. Stored with
// the program as +1 and not reset by the scene.
extern int8_t DriftStep;
// Rotation angles (a1, a2, a3 of RotatePoint), advancing by 1, 1 and 2 a frame.
extern uint8_t AngleA, AngleB, AngleC;
// Figure changes still to come: 4 at entry.
extern uint8_t FiguresLeft;
// 500 = no fade, 0-63 while the palette fades to white, 64 = fade complete.
extern int16_t FadeLevel;
// Screen position at which each dot was last drawn, indices 1..800; all 0 at
// program start.
extern int16_t DotX[FigureSlots + 1];
extern int16_t DotY[FigureSlots + 1];

// MorphScene, twice a frame for every dot (erase, draw) and its shadow.
// Changes the 2 x 2 block of video memory whose top-left pixel is (x, y):
// colour 0 restores it from ScreenBuffer (whatever shade says); otherwise
// shade 0 fills it with the colour's low byte, and shade 1 darkens it to the
// ScreenBuffer bytes plus 6. Column 0 and columns 320 on are never touched,
// nor anything at or past row 200.
void PlotDot(uint16_t x, uint16_t y, uint16_t colour, bool shade);
// MorphScene, once a frame while it fades, with levels 0 to 63. One step
// of the fade to white: every PaletteBuffer byte below level rises
// to it, DAC entries 0-254 are loaded from it; returns level + 1.
int16_t FadeUpStep(int16_t level);
