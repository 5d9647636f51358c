// MorphScene (scene B): a figure of 2 x 2 dots turns and drifts above a
// tiled floor, its flattened shadow darkening the tiles below it. It starts
// as a sphere and every 6 s flows dot by dot into the next figure (the
// letters, a cone, a tube, an insect); 7 s after the last change the whole
// picture fades to white and the scene returns. Esc ends it at the end of
// any frame.
//
// ScreenBuffer holds an untouched copy of the floor for the whole scene:
// every dot and shadow is put on the screen as a 2 x 2 block and taken off
// again the next frame by copying the same block back from it. Nothing is
// composed off screen.
#include "intro/scenes/morph.h"

#include "intro/data/pictures.h"
#include "intro/scenes/figures.h"
#include "intro/scenes/scenes.h"
#include "intro/support/blocks.h"
#include "intro/support/clock.h"
#include "intro/support/geometry.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "runtime/pc.h"
#include "runtime/rtl.h"

uint16_t CentreX = 60;
int8_t DriftStep = +1;
uint8_t AngleA = 0, AngleB = 0, AngleC = 0;
uint8_t FiguresLeft = 4;
int16_t FadeLevel = 500;
int16_t DotX[FigureSlots + 1];
int16_t DotY[FigureSlots + 1];

namespace {

constexpr uint16_t kPaletteBytes = 769;  // 256 triples and the spare byte

constexpr int16_t kCentreY = 70;       // screen row of the figure's centre
constexpr int16_t kShadowRow = 160;    // a dot at row Y casts its shadow at 160 + Y / 4
constexpr int16_t kShadowTop = -100;   // dot rows above this cast no shadow
constexpr uint16_t kShadowMark = 10;   // any colour but 0: PlotDot darkens with it
constexpr uint8_t kShadowDarken = 6;   // floor colour + 6 is the same tile, darker

uint8_t BufferPixel(uint16_t ofs) { return pc::peek(ScreenBufferSeg, uint16_t(ScreenBufferOfs + ofs)); }

// DAC entries 0-254 to or from PaletteBuffer (int 10h AX = 1012h / 1017h).
void PaletteBlock(uint16_t function) {
  pc::Regs r;
  r.ax = function;
  r.bx = 0;
  r.cx = 255;
  r.es = PaletteBuffer.seg;
  r.dx = PaletteBuffer.ofs;
  pc::intr(0x10, r);
}

// A dot's bounds: columns 0-318 and rows 0-198 keep its 2 x 2 block on the
// screen; shadows are cast from rows -100 on.
bool DotOnScreen(int16_t x, int16_t y) { return x >= 0 && x <= 318 && y >= 0 && y <= 198; }
bool ShadowOnScreen(int16_t x, int16_t y) { return x >= 0 && x <= 318 && y >= kShadowTop && y <= 198; }
uint16_t ShadowRow(int16_t y) { return uint16_t(kShadowRow + (y >> 2)); }  // floor of y / 4

// The screen and ScreenBuffer as the dots' batched blocks, taken once a
// frame: a dot's 2 x 2 block is one pass of `put` (its four writes of video
// memory) or, where it reads ScreenBuffer (to erase or to darken), of
// `copy` (those and four reads).
struct DotBlocks {
  DotBlocks() {
    screen = put.writes({kVideoSeg, 0}, kScreenBytes, 4);
    copy.writes({kVideoSeg, 0}, kScreenBytes, 4);
    buffer = copy.reads({ScreenBufferSeg, ScreenBufferOfs}, kScreenBytes, 4);
  }
  pc::BusRun put, copy;
  uint8_t* screen;
  const uint8_t* buffer;
};

void PlotDotOn(DotBlocks& blocks, uint16_t x, uint16_t y, uint16_t colour, bool shade) {
  if (x == 0 || x >= 320) return;
  const uint32_t o = uint32_t(y) * 320 + x;
  // A block wholly on the screen whose accesses end before the machine's
  // next event is done at once.
  if (o + 321 < kScreenBytes) {
    const bool reads = colour == 0 || shade;
    pc::BusRun& run = reads ? blocks.copy : blocks.put;
    if (run.passesBeforeEvent(1) == 1) {
      uint8_t* screen = blocks.screen + o;
      const uint8_t* buffer = reads ? blocks.buffer + o : nullptr;
      auto put = [&](uint32_t d) {
        screen[d] = colour == 0 ? buffer[d] : !shade ? uint8_t(colour) : uint8_t(buffer[d] + kShadowDarken);
      };
      put(0);
      put(1);
      put(320);
      put(321);
      run.spend(1);
      return;
    }
  }
  for (uint32_t at : {o, o + 1, o + 320, o + 321}) {
    // Quirk mended: a shadow cast from a dot low on the screen (rows 156 to
    // 198) has its block at row 199 to 209, partly or wholly below the
    // screen, where the old code wrote past video memory's 64000 bytes and
    // read past ScreenBuffer's. Such blocks are clipped to rows 0-199.
    if (at >= kScreenBytes) continue;
    const uint16_t ofs = uint16_t(at);
    if (colour == 0)
      pc::poke(kVideoSeg, ofs, BufferPixel(ofs));
    else if (!shade)
      pc::poke(kVideoSeg, ofs, uint8_t(colour));
    else
      pc::poke(kVideoSeg, ofs, uint8_t(BufferPixel(ofs) + kShadowDarken));
  }
}

// One dot: take the old one and its shadow off, turn and project the point,
// put the new one and its shadow on.
void MoveDot(DotBlocks& blocks, int16_t i) {
  if (DotOnScreen(DotX[i], DotY[i])) PlotDotOn(blocks, uint16_t(DotX[i]), uint16_t(DotY[i]), 0, false);
  if (ShadowOnScreen(DotX[i], DotY[i])) PlotDotOn(blocks, uint16_t(DotX[i]), ShadowRow(DotY[i]), 0, true);

  FigurePoint p = CurrentFigure[i];
  RotatePoint(p.x, p.y, p.z, AngleA, AngleB, AngleC);
  ProjectPoint(DotX[i], DotY[i], p.x, p.y, p.z);
  DotX[i] = int16_t(DotX[i] + CentreX);
  DotY[i] = int16_t(DotY[i] + kCentreY);

  // Nearer dots (larger z) get higher, brighter indices of the dot ramp.
  if (DotOnScreen(DotX[i], DotY[i]))
    PlotDotOn(blocks, uint16_t(DotX[i]), uint16_t(DotY[i]), uint16_t(80 + (p.z >> 1)), false);
  if (ShadowOnScreen(DotX[i], DotY[i])) PlotDotOn(blocks, uint16_t(DotX[i]), ShadowRow(DotY[i]), kShadowMark, true);
}

// One frame; true when the scene is over.
bool MorphFrame() {
  WaitRetrace();
  // The fade starts 7 s after the last change (every change restarts the
  // clock, so only the last one lets 7 s pass).
  if (ElapsedTime() > 7.0 && FadeLevel > 400) FadeLevel = 0;
  if (FadeLevel < 500) FadeLevel = FadeUpStep(FadeLevel);
  if (ElapsedTime() > 6.0 && FiguresLeft != 0) {
    StartClock();
    BuildTargetFigure(uint16_t(6 - FiguresLeft));  // kinds 2, 3, 4, 5
    --FiguresLeft;
  }
  MorphStep();
  DotBlocks blocks;
  for (int16_t i = 1; i <= FigureCount; ++i) MoveDot(blocks, i);
  FlushKeys();

  CentreX = uint16_t(CentreX + DriftStep);
  if (CentreX < 60 || CentreX > 260) DriftStep = int8_t(-DriftStep);
  AngleA = uint8_t(AngleA + 1);
  AngleB = uint8_t(AngleB + 1);
  AngleC = uint8_t(AngleC + 2);

  if (ElapsedTime() > 10.0) return true;
  if (FadeLevel == 64) return true;
  return EscDown();
}

}  // namespace

// The module's own form of ShowVGP: straight onto the screen, with a palette
// array that lives only during the call (named apart from the main module's
// ShowVGP of vgp.h).
namespace morph_module {

static void ShowVGP(const uint8_t* picture, uint32_t picture_bytes, uint16_t x, uint16_t y) {
  DecodeVGP(picture, picture_bytes, pc::FarPtr{kVideoSeg, 0}, x, y, pc::FarPtr{});
}

}  // namespace morph_module

void PlotDot(uint16_t x, uint16_t y, uint16_t colour, bool shade) {
  DotBlocks blocks;
  PlotDotOn(blocks, x, y, colour, shade);
}

int16_t FadeUpStep(int16_t level) {
  for (uint16_t i = 0; i < kPaletteBytes; ++i)
    if (pc::peek(PaletteBuffer, i) < level) pc::poke(PaletteBuffer, i, uint8_t(level));
  PaletteBlock(0x1012);
  return int16_t(level + 1);
}

void MorphScene() {
  // The floor, straight onto the screen with its palette, and its copy.
  morph_module::ShowVGP(FloorPicture, FloorPictureSize, 0, 0);
  rtl::Move(pc::FarPtr{kVideoSeg, 0}, ScreenBuffer, kScreenBytes);
  BuildSphere();
  PaletteBlock(0x1017);  // the DAC as loaded, for the fade
  CentreX = 60;
  AngleA = AngleB = AngleC = 0;
  // Nothing moves until the first change.
  for (int16_t i = 1; i <= FigureSlots; ++i) TargetFigure[i] = CurrentFigure[i];
  FiguresLeft = 4;
  StartClock();
  FadeLevel = 500;
  while (!MorphFrame()) {
  }
}
