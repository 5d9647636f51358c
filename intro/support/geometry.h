// Trigonometric tables, integer 3D rotation and projection, and the key sort
// of the 3D scenes (MorphScene, FireScene). An angle is an index 0-255 (256
// steps a turn); the tables hold -128*cos and -128*sin.
#pragma once
#include <cstdint>

constexpr uint16_t TableScale = 128;
constexpr uint16_t ViewDistance = 200;

extern int16_t CosTable[256];
extern int16_t SinTable[256];
// Entries 1..n are sorted by SortByKey; entry 0 is never used.
extern int16_t SortKeys[101];
extern int16_t SortValues[101];

// Run once, first of the program's initialisations: fills the tables and
// zeroes the sort arrays.
void InitTables();
// Quicksort of SortKeys[1..n], ascending, applying the same exchanges to
// SortValues (not stable).
void SortByKey(int16_t n);
// Rotates about y by a2, then z by a3, then x by a1, in place.
void RotatePoint(int16_t& x, int16_t& y, int16_t& z, uint8_t a1, uint8_t a2, uint8_t a3);
// Perspective projection; z = ViewDistance gives (-1, -1).
void ProjectPoint(int16_t& sx, int16_t& sy, int16_t x, int16_t y, int16_t z);
