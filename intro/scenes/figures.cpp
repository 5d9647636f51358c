// The dot figures of MorphScene: sampled from formulas (sphere, cone, tube)
// or copied from the point tables (letters, insect), and the per-frame step
// that moves the shown figure toward its target.
#include "intro/scenes/figures.h"

#include "intro/support/blocks.h"
#include "intro/support/screen.h"
#include "runtime/pc.h"
#include "runtime/rtl.h"

FigurePoint CurrentFigure[FigureSlots + 1];
FigurePoint TargetFigure[FigureSlots + 1];
int16_t FigureCount = 0;
uint16_t PointCounter = 1;

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double SampleStep = 0.3;  // radians, in both angles
constexpr double Radius = 60;


// One point of a sampled figure at the angles theta and phi.
FigurePoint SamplePoint(uint16_t kind, double theta, double phi) {
  FigurePoint p{};
  switch (kind) {
    case 3: {  // cone: rings of radius r at height 0.8333 r below the tip
      int16_t r = int16_t(rtl::Round(Radius * rtl::Sin(phi)));
      p.x = int16_t(rtl::Round(r * rtl::Cos(theta)));
      p.y = int16_t(-rtl::Round(0.8333 * r));
      p.z = int16_t(-rtl::Round(r * rtl::Sin(theta)));
      break;
    }
    case 4:  // tube: rings of radius 60 about the y axis
      p.x = int16_t(rtl::Round(Radius * rtl::Cos(theta) - rtl::Sin(phi)));
      p.y = int16_t(rtl::Round(Radius * rtl::Cos(phi)));
      p.z = int16_t(rtl::Round(Radius * rtl::Sin(theta) - rtl::Sin(phi)));
      break;
    default:  // the sphere
      p.x = int16_t(rtl::Round(Radius * rtl::Cos(theta) * rtl::Sin(phi)));
      p.y = int16_t(rtl::Round(Radius * rtl::Cos(phi)));
      p.z = int16_t(rtl::Round(Radius * rtl::Sin(theta) * rtl::Sin(phi)));
      break;
  }
  return p;
}

void CopyTable(const FigurePoint* table, int16_t count) {
  for (int16_t i = 1; i <= count; ++i) TargetFigure[i] = table[i - 1];
  FigureCount = count;
}

// Moves one coordinate a unit toward its target: first down if above it,
// then up if (now) below it.
void StepToward(int16_t& current, int16_t target) {
  if (current > target) --current;
  if (current < target) ++current;
}

}  // namespace

void SampleFigure(FigurePoint figure[], uint16_t kind) {
  // The angles run down by repeated subtraction, not recomputed from a count:
  // theta over 21 values from 2 pi, phi over 11 from pi.
  double theta = 2 * Pi;
  while (theta > 0) {
    double phi = Pi;
    while (phi > 0) {
      figure[PointCounter] = SamplePoint(kind, theta, phi);
      ++PointCounter;
      if (PointCounter > FigureSlots) {
        // The figure does not fit its 800 slots: a smaller step would have
        // made too many points. Quirk: the message's spelling is the
        // program's own.
        rtl::WriteLn("to many points, change step...");
        rtl::Halt(0);
      }
      phi -= SampleStep;
    }
    theta -= SampleStep;
  }
  FigureCount = int16_t(PointCounter - 1);
}

void BuildSphere() {
  PointCounter = 1;
  SampleFigure(CurrentFigure, 1);
}

void BuildTargetFigure(uint16_t kind) {
  for (auto& p : TargetFigure) p = FigurePoint{};
  switch (kind) {
    case 2: CopyTable(LetterPoints, LetterPointCount); break;
    case 3:
    case 4:
      PointCounter = 1;
      SampleFigure(TargetFigure, kind);
      break;
    case 5: CopyTable(InsectPoints, InsectPointCount); break;
    default: break;
  }
  // The new figure starts from a clean floor: the last frame's dots and
  // shadows, and those of points the new figure no longer uses, are gone.
  if (kind == 2 || kind == 3 || kind == 5)
    rtl::Move(ScreenBuffer, pc::FarPtr{0xA000, 0}, kScreenBytes);
}

void MorphStep() {
  for (int16_t i = 1; i <= FigureCount; ++i) {
    StepToward(CurrentFigure[i].x, TargetFigure[i].x);
    StepToward(CurrentFigure[i].y, TargetFigure[i].y);
    StepToward(CurrentFigure[i].z, TargetFigure[i].z);
  }
}
