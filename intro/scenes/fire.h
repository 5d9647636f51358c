// FireScene's module (scene C): its off-screen block, the frustum's tables
// and the flame filter. FireScene itself is declared in scenes.h; these are
// declared here for the scene's tests.
#pragma once
#include <cstdint>

#include "runtime/pc.h"

// The scene's 64000-byte block, where the faces are drawn and the flames
// rise. Allocated and cleared at the scene's start, released at its end.
extern pc::FarPtr FireBuffer;

// The frustum: vertices 1-8 (at index v - 1) as x, y, z; the large square
// (side 80) at z = -20, the small one (side 20) at z = +20.
constexpr int kFrustumVertexCount = 8;
extern const int16_t FrustumVertices[kFrustumVertexCount][3];
// Faces 1-6 (at index f - 1): four vertex numbers (1-8) in order around the
// face. Face 1 is the side at x < 0, 2 the large square, 3 the side at
// y < 0, 4 at y > 0, 5 at x > 0, 6 the small square.
constexpr int kFrustumFaceCount = 6;
extern const uint8_t FrustumFaces[kFrustumFaceCount][4];

// The angles the frustum starts with: A stays 60 throughout, B starts at 0
// and turns by 3 a frame, C turns by -2 a frame from its start. C could
// start anywhere (only the first orientation differs); it starts at 0, so
// that the first frame shows the side y < 0 (face 3) turned to the viewer,
// its small square at the top of the screen.
constexpr uint8_t FireAngleA = 60;
constexpr uint8_t FireStartAngleC = 0;

// Where the embers go each frame: bytes 63361-63680 of FireBuffer (columns
// 1-319 of row 198 and column 0 of row 199).
constexpr uint16_t kEmberStart = 63361;
constexpr uint16_t kEmberCount = 320;

// One pass of the flame filter over FireBuffer, in place, byte 0 to 63999:
// b[p] := (b[p] + b[p + 318] + b[p + 640] + b[p + 321]) div 4, less one
// unless 0. Every sample lies above p, so each pixel is computed from the
// previous frame's values. Samples at byte 64000 and beyond read as 0.
// Called by FireScene once a frame, after the faces are drawn.
void FireFilter();
