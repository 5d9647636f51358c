// MorphScene's two point tables, generated at build time by pointgen
// (tools/pointgen) from the stroke drawings in assets/intro/figures/
// (figures.cmake). Each holds every point once, ordered by x from largest to
// smallest, then by y from largest to smallest; z is 0 throughout.
//   LetterPoints  262 points, x -64..95,  y -43..46: the letters "CON"
//   InsectPoints  156 points, x -28..116, y -61..55: an insect seen from
//                 above, mirror-symmetric about x = 44
// Read by BuildTargetFigure (kinds 2 and 5), which copies them into
// TargetFigure.
#pragma once
#include <cstdint>

// A point of a dot figure in model units. Unrotated, +x is to the left on
// the screen, +y up and +z toward the viewer.
struct FigurePoint {
  int16_t x, y, z;
};

constexpr int16_t LetterPointCount = 262;
constexpr int16_t InsectPointCount = 156;
extern const FigurePoint LetterPoints[LetterPointCount];
extern const FigurePoint InsectPoints[InsectPointCount];
