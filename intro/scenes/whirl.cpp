// WhirlScene (scene E): a white flash that fades to black at once, then the
// logo in the top-left corner of a black screen, and in the middle a whirl:
// a thin spiral of one pixel per row, swinging about column 160 with a width
// that shrinks from 100 at the top to nothing at the bottom, grey from dark
// at the top to near white at the bottom. Every 1.5 s a new line of text
// replaces the last at row 110; after 21 steps (31.5 s) the screen is
// cleared and the scene returns. Esc ends it at the end of any frame.
//
// ScreenBuffer holds the background: the logo and the current line of text,
// never the whirl. A whirl pixel goes on the screen only where the buffer is
// 0, and comes off again by copying the buffer byte back.
#include <string_view>

#include "intro/data/pictures.h"
#include "intro/data/whirltexts.h"
#include "intro/scenes/romtext.h"
#include "intro/scenes/scenes.h"
#include "intro/support/blocks.h"
#include "intro/support/clock.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "runtime/pc.h"
#include "runtime/rtl.h"

namespace {

constexpr uint16_t kPaletteBytes = 769;  // 256 triples and the spare byte
constexpr double Pi = 3.14159265358979323846;

constexpr uint16_t kRows = 199;        // the whirl has a pixel on rows 1 to 199
constexpr uint8_t kTextSteps = 21;     // clock steps; the 21st draws nothing
constexpr double kStepSeconds = 1.5;
constexpr uint16_t kTextRow = 110;
constexpr uint8_t kTextColour = 120;   // grey 32 of the ramp
constexpr uint8_t kFirstGrey = 31;     // the ramp over entries 31-255

uint8_t BufferPixel(uint16_t ofs) { return pc::peek(ScreenBufferSeg, uint16_t(ScreenBufferOfs + ofs)); }

// Colour at A000:y*320+x, unclipped. Used only by this scene.
void PokePixel(uint16_t x, uint16_t y, uint8_t colour) { pc::poke(kVideoSeg, uint16_t(y * 320 + x), colour); }

// The module's form of DrawBufferedText: into ScreenBuffer and onto the
// screen at once, so that erasing the whirl keeps the text.
void DrawBufferedText(uint16_t x, uint16_t y, uint8_t colour, std::string_view text) {
  DrawBufferedTextInto(pc::FarPtr{ScreenBufferSeg, ScreenBufferOfs}, x, y, colour, text);
}

// A line of text is placed a little right of the middle: its column is
// 180 - 5 * length (80 for 20 characters, 75 for 21).
uint16_t TextColumn(std::string_view text) { return uint16_t((320 - 10 * text.size()) / 2 + 20); }

// DAC entries 0-254 from PaletteBuffer (int 10h AX = 1012h).
void LoadPalette() {
  pc::Regs r;
  r.ax = 0x1012;
  r.bx = 0;
  r.cx = 255;
  r.es = PaletteBuffer.seg;
  r.dx = PaletteBuffer.ofs;
  pc::intr(0x10, r);
}

// The white flash: every component at 63, then lowered a step at a time to
// 0, loaded 64 times with no wait for the retrace.
void FlashWhite() {
  rtl::FillChar(PaletteBuffer, kPaletteBytes, 63);
  for (int16_t level = 63; level >= 0; --level) {
    for (uint16_t i = 0; i < kPaletteBytes; ++i)
      if (pc::peek(PaletteBuffer, i) > level) pc::poke(PaletteBuffer, i, uint8_t(level));
    LoadPalette();
  }
}

}  // namespace

void WhirlScene() {
  FlashWhite();
  // The background: black with the logo in the corner, its palette in
  // PaletteBuffer and the DAC.
  rtl::FillChar(ScreenBuffer, kScreenBytes, 0);
  ShowVGP(LogoPicture, LogoPictureSize, ScreenBuffer.seg, ScreenBuffer.ofs);
  ScreenBufferSeg = ScreenBuffer.seg;
  ScreenBufferOfs = ScreenBuffer.ofs;
  rtl::FillChar(pc::FarPtr{kVideoSeg, 0}, kScreenBytes, 0);
  rtl::Move(ScreenBuffer, pc::FarPtr{kVideoSeg, 0}, kScreenBytes);

  uint8_t text_step = 0;
  uint8_t shown_step = 0;
  bool finished = false;
  // The grey ramp over the logo's unused entries. Quirk: entries 236-255 get
  // 64 to 69, which the DAC keeps as their low six bits (0 to 5); the whirl
  // uses only entries 32-230.
  for (uint16_t i = kFirstGrey; i <= 255; ++i) {
    uint8_t g = uint8_t((i * 64) / 236);
    SetColor(uint8_t(i), g, g, g);
  }
  uint16_t phase = 255;
  uint16_t whirl_x[kRows + 1];  // the column each row's pixel went to this frame
  StartClock();

  for (;;) {
    phase = uint16_t(phase + 3);
    if (phase == 360) phase = 0;
    // The whirl: row y at (phase + 3y) degrees, swinging 100 - y / 2 either
    // side of column 160; index y + 31 shades it from grey 8 to grey 62.
    uint16_t a = phase;
    for (uint16_t y = 1; y <= kRows; ++y) {
      a = uint16_t(a + 3);
      if (a == 360) a = 0;
      uint16_t h = uint16_t(100 - y / 2);
      uint16_t x = uint16_t(rtl::Round(160 + h * rtl::Cos(a * Pi / 180)));
      whirl_x[y] = x;
      if (BufferPixel(uint16_t(y * 320 + x)) == 0) PokePixel(x, y, uint8_t(y + 31));
    }

    if (ElapsedTime() > kStepSeconds) {
      StartClock();
      ++text_step;
      if (text_step >= kTextSteps) finished = true;
    }
    if (shown_step < text_step && !finished) {
      if (text_step >= 2) {
        std::string_view last = WhirlTexts[text_step - 1];
        DrawBufferedText(TextColumn(last), kTextRow, 0, last);
      }
      std::string_view line = WhirlTexts[text_step];
      DrawBufferedText(TextColumn(line), kTextRow, kTextColour, line);
    }
    shown_step = text_step;

    WaitRetrace();
    for (uint16_t y = 1; y <= kRows; ++y) PokePixel(whirl_x[y], y, BufferPixel(uint16_t(y * 320 + whirl_x[y])));

    if (finished || EscDown()) break;
  }
  rtl::FillChar(pc::FarPtr{kVideoSeg, 0}, kScreenBytes, 0);
}
