#include "bbsad/data/screens.h"

const uint8_t LogoPalette[48] = {
    10, 40, 10,  // 0  background
    60, 60, 0,   // 1
    60, 44, 0,   // 2
    36, 0,  0,   // 3
    44, 0,  0,   // 4  figure
    20, 0,  0,   // 5
    60, 20, 0,   // 6  figure
    19, 60, 60,  // 7  text (set to the grey level every frame)
    0,  44, 60,  // 8  figure
    12, 12, 12,  // 9
    36, 36, 36,  // 10 figure
    44, 44, 44,  // 11 figure
    60, 36, 0,   // 12 figure
    59, 0,  0,   // 13
    16, 0,  0,   // 14
    60, 60, 60,  // 15 figure
};
