// The lens scene's magnifying lens: 43 x 43 entries, indexed [i][j] with i
// the column offset and j the row offset inside the lens window (entry (i, j)
// is the (43 * i + j)-th). 0 means the point lies off the lens; any other
// entry e names the source pixel that the point shows: column offset e % 43,
// row offset e / 43, in the same window.
//
// Generated at build time by lensgen (tools/lensgen) from the lens profile
// assets/intro/lens/profile.txt (lens.cmake). Read by LensScene's DrawLens.
#pragma once
#include <cstdint>

extern const uint16_t LensTable[43][43];
