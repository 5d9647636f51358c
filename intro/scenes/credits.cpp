// CreditsScene (scene F): the palette becomes a ramp from white to black,
// and the 14 credit lines fall one at a time from the top edge into their
// places, the last line first, two pixels per vertical retrace. Each line is
// shaded by its height on the screen (the higher, the brighter). Then the
// keyboard buffer is emptied and the picture holds for 5 s, or until Esc.
#include "intro/scenes/credits.h"

#include <cstdint>

#include "intro/scenes/romtext.h"
#include "intro/scenes/scenes.h"
#include "intro/support/clock.h"
#include "intro/support/screen.h"
#include "runtime/pc.h"

// Who made the intro. The headings and the blank lines keep their places; the
// handles and initials are the makers'.
constexpr std::string_view CreditLines[kCreditLineCount] = {
    "Codings:",     //  1
    "Kvarkkimies",  //  2
    "Pikseli",      //  3
    "Nuppi",        //  4
    "  ",           //  5
    "Graphics:",    //  6
    "Pensselix",    //  7
    "",             //  8
    "\"Design\"",   //  9
    "JHK,MT,AS",    // 10
    "PL",           // 11
    "",             // 12
    "\"Music\":",   // 13
    "Tahtix",       // 14
};

namespace {

constexpr uint8_t kErase = 0;
constexpr uint8_t kDraw = 1;

static_assert([] {
  for (auto line : CreditLines)
    if (line.size() > 30) return false;
  return true;
}(), "a credit line holds at most 30 characters");

// Quirk mended: WaitRetrace returns at once while a retrace is still in
// progress, so a step with little to draw (the empty lines, and on a fast
// machine any short one) ran several times within one retrace and the fall
// outran the display. Each wait of the fall first lets a retrace in progress
// end, so that every WaitRetrace meets a retrace of its own: two pixels per
// retrace, 644 frames, at any speed of the machine.
void WaitRetraceOfItsOwn() {
  pc::inUntil(0x3DA, 0x08, 0x00);
  WaitRetrace();
}

// int 16h function 01h: is a key waiting in the BIOS buffer?
bool KeyWaiting() {
  pc::Regs r;
  r.ax = 0x0100;
  pc::intr(0x16, r);
  return !r.zero();
}

}  // namespace

void CreditsScene() {
  // The grey ramp: entry 1 white, falling to black at entry 249.
  for (int i = 1; i <= 255; ++i) {
    int grey = 63 - (64 * i) / 250;
    // The formula goes below black at entries 250-255 (-1, -2), which the
    // scene never draws with; they stay black.
    if (grey < 0) grey = 0;
    SetColor(uint8_t(i), uint8_t(grey), uint8_t(grey), uint8_t(grey));
  }

  // The fall, last line first: line L drops from row 0 to row 12L in 6L
  // steps. A falling line only ever crosses rows above the lines already in
  // place.
  for (int line = kCreditLineCount; line >= 1; --line) {
    std::string_view text = CreditLines[line - 1];
    uint16_t x = uint16_t((310 - 8 * text.size()) >> 1);
    uint16_t y = 0;
    do {
      WaitRetraceOfItsOwn();
      DrawShadedText(x, y, text, kErase);
      y = uint16_t(y + 2);
      DrawShadedText(x, y, text, kDraw);
    } while (y != 12 * line);
    WaitRetraceOfItsOwn();
  }

  // The hold's clock starts, and every key typed during the intro is
  // discarded.
  StartClock();
  while (KeyWaiting()) GetKey();

  // The hold, 5 s or until Esc; nothing is drawn.
  pc::pollWhile([] { return !(ElapsedTime() > 5.0 || pc::in(0x60) == 1); });
}
