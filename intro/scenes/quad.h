// Quad polygon filler: four-cornered polygons of one colour into DrawTarget,
// a 320 x 200 byte surface (video memory until a caller points it elsewhere;
// FireScene points it at FireBuffer).
#pragma once
#include <cstdint>

#include "runtime/pc.h"

constexpr uint8_t ClipTop = 1;
constexpr uint16_t ClipLeft = 1;

extern pc::FarPtr DrawTarget;

// Run once by the main sequence's start-up: DrawTarget := A000:0000.
void InitQuads();
// Fills the quad with corners (xi + dx, yi + dy), edges 1-2, 2-3, 3-4, 4-1,
// clipped to rows ClipTop..199 and positions ClipLeft..319.
void DrawQuad(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
              int16_t x4, int16_t y4, int16_t dx, int16_t dy, uint8_t colour);
// Row y of DrawTarget from column min(a, b) - 1 to max(a, b), unless a or b is 0.
void FillSpan(uint16_t a, uint16_t b, uint16_t y, uint8_t colour);
// count bytes of 0 from the address on.
void ClearBlock(pc::FarPtr address, uint16_t count);
