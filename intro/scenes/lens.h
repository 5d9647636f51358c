// LensScene's module (scene D): its off-screen block and the two routines
// that put it on the screen. LensScene itself is declared in scenes.h; these
// are its helpers, declared here for the scene's tests.
#pragma once
#include <cstdint>

#include "runtime/pc.h"

// The scene's 64000-byte block: the unmagnified picture and, later, the line
// of text. Allocated and cleared at the scene's start, released at its end;
// the scene's ShowVGP form addresses it through the two words.
extern pc::FarPtr LensBuffer;
extern uint16_t LensBufferSeg;
extern uint16_t LensBufferOfs;

// DrawLens's third argument.
constexpr uint8_t kLensDraw = 0;
constexpr uint8_t kLensRestore = 1;

// Draws the lens with its window's top-left corner at (x, y): every point
// (x + i, y + j) of the lens (i 0-42, j 1-42) gets the LensBuffer pixel its
// LensTable entry names. With restore set, puts the LensBuffer pixels back on
// exactly those points instead. Nothing is clipped: LensScene keeps the
// window on the screen.
void DrawLens(int16_t x, int16_t y, uint8_t restore);

// Copies LensBuffer to the screen: even columns top down, odd columns bottom
// up, one row of each per step, with a 1 ms pause twice per step (at least
// 0.4 s in all). Called once, by LensScene after the picture is decoded.
void WipeIn();
