// MorphScene's dot figures and the way one flows into the next. A figure is
// up to 800 points in model units, indices 1 to 800 (index 0 is unused). The
// scene shows CurrentFigure; a change of figure writes only TargetFigure, and
// MorphStep, once a frame, moves each shown point one unit per axis toward
// the target point of the same index.
//
// Figures: 2 "CON" (LetterPoints), 3 a cone, 4 a tube, 5 an insect
// (InsectPoints); the sphere, the cone and the tube are sampled from their
// formulas at steps of 0.3 radians in two angles: 21 x 11 = 231 points each.
#pragma once
#include <cstdint>

#include "intro/data/figures.h"

constexpr int16_t FigureSlots = 800;

// The points as shown: all zero at program start, the sphere once, then
// changed only by MorphStep. Indices 1..800.
extern FigurePoint CurrentFigure[FigureSlots + 1];
// The points being moved to. Indices 1..800.
extern FigurePoint TargetFigure[FigureSlots + 1];
// Points 1..FigureCount are moved and drawn; the others keep their values.
extern int16_t FigureCount;
// While a figure is sampled: the index at which the next point goes.
extern uint16_t PointCounter;

// MorphScene, once at its start: the 231-point sphere into CurrentFigure
// from index 1, FigureCount := 231. TargetFigure is left alone.
void BuildSphere();
// MorphScene, at each figure change, with kind 2, 3, 4 and 5 in turn: clears
// all 800 TargetFigure points, fills it with the figure from index 1 and sets
// FigureCount. After kinds 2, 3 and 5 it also copies ScreenBuffer to the
// screen, which wipes every dot and shadow off.
void BuildTargetFigure(uint16_t kind);
// MorphScene, once a frame: each coordinate x, y, z of points
// 1..FigureCount of CurrentFigure moves by one toward TargetFigure.
void MorphStep();

// The sampling loops shared by BuildSphere and BuildTargetFigure (kind 1 is
// the sphere, 3 the cone, 4 the tube): stores each point at PointCounter in
// `figure` and counts on; the callers set PointCounter to 1 first. Past the
// 800th point the program ends with "to many points, change step...".
void SampleFigure(FigurePoint figure[], uint16_t kind);
