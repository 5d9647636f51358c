#include "bbsad/main.h"

#include <cstring>

#include "bbsad/data/image.h"
#include "bbsad/player/player.h"
#include "runtime/pc.h"
#include "runtime/rtl.h"

uint16_t frameCount = 0;
uint16_t logoOffset = 0;
uint8_t walkCycles = 0;
uint16_t pageOffset = 0;
uint8_t greyLevel = 0;

namespace {

constexpr uint16_t kDacWriteIndex = 0x3C8, kDacData = 0x3C9;
constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kRetrace = 0x08;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kEscMake = 1;
constexpr uint16_t kVideoSeg = 0xA000;

constexpr uint16_t kStripWidth = 320;
constexpr uint8_t kStripRows = 22;
constexpr uint16_t kSlotWidth = 23;
constexpr uint16_t kWalkEnd = 4 * kSlotWidth;    // slots 0-3 walk
constexpr uint16_t kClosingEnd = 12 * kSlotWidth;  // ... up to the empty slot 11
constexpr uint8_t kScale = 7;
constexpr uint8_t kCells = 22;  // 21 source columns, the middle one drawn twice
constexpr uint16_t kLogoTopLeft = 20 * 320 + 150;

constexpr uint16_t kPageBytes = 321;
constexpr uint16_t kPagesEnd = 7 * kPageBytes;
constexpr uint8_t kFirstGrey = 23, kFullGrey = 59;

// Set by the main procedure while the tune's interrupt routine is installed.
bool tuneInstalled = false;

void SetVideoMode(uint8_t mode) {
  pc::Regs r;
  r.ax = mode;
  pc::intr(0x10, r);
}

void PrintDosString(pc::FarPtr text) {
  pc::Regs r;
  r.ax = 0x0900;
  r.ds = text.seg;
  r.dx = text.ofs;
  pc::intr(0x21, r);
}

// Ctrl-C and Ctrl-Break end the program through DOS, wherever it is: the
// tune must not go on playing from a timer interrupt that no longer leads to
// a program, nor leave the timer at its rate.
void StopTuneAtExit() {
  if (!tuneInstalled) return;
  tuneInstalled = false;
  StopTune();
}

// Source column of screen cell 0-21: 0-10, then 10 again, then 11-20.
uint8_t SourceColumn(uint8_t cell) { return cell <= 10 ? cell : uint8_t(cell - 1); }

}  // namespace

uint16_t ReadHexField(pc::FarPtr at, uint8_t digits) {
  uint16_t value = 0;
  for (uint8_t i = 0; i < digits; ++i) {
    uint8_t c = pc::peek(at.seg, uint16_t(at.ofs + i));
    uint8_t digit = c > '9' ? uint8_t(c - 55) : uint8_t(c - 48);
    value = uint16_t(value * 16 + digit);
  }
  return value;
}

void ParseTuneHeader() {
  auto field = [](uint16_t ofs, uint8_t digits) {
    return ReadHexField({TuneStart.seg, uint16_t(TuneStart.ofs + ofs)}, digits);
  };
  Player.trackCount = uint8_t(field(10, 2) + 1);
  Player.orderCount = uint8_t(field(19, 2) + 1);
  Player.patternData = {TuneStart.seg, uint16_t(TuneStart.ofs + 0x146 + 64 * field(22, 2))};
  Player.restartPos = uint8_t(field(25, 2));
  Player.timerDivisor = field(28, 4);
  Player.orderList = {TuneStart.seg, uint16_t(TuneStart.ofs + 0x46)};
  Player.orderPos = 0;
  Player.skipWaits = 0;
}

void LoadLogoPalette() {
  pc::out(kDacWriteIndex, 0);
  for (uint16_t i = 0; i < 48; ++i) pc::out(kDacData, pc::peek(LogoPalettePtr, i));
}

void SetTextGrey(uint8_t level) {
  pc::out(kDacWriteIndex, 7);
  pc::out(kDacData, level);
  pc::out(kDacData, level);
  pc::out(kDacData, level);
}

void WaitRetraceStart() { pc::inUntil(kInputStatus1, kRetrace, kRetrace); }

void PrintPage(uint16_t offset) {
  pc::Regs r;
  r.ax = 0x0200;
  r.bx = 0x0000;   // display page 0
  r.dx = 0x0400;   // row 4, column 0
  pc::intr(0x10, r);
  PrintDosString({TextPagesPtr.seg, uint16_t(TextPagesPtr.ofs + offset)});
}

void DrawLogo(uint16_t offset) {
  // Each screen line reads its 22 cells from the strip and writes 154 bytes
  // of video memory: a line that ends before the machine's next event goes
  // at once on the bytes, one that reaches it cell by cell.
  pc::BusRun run;
  const pc::FarPtr slot{LogoStripPtr.seg, uint16_t(LogoStripPtr.ofs + offset)};
  const uint8_t* strip = run.reads(slot, (kStripRows - 1) * kStripWidth + SourceColumn(kCells - 1) + 1, kCells);
  uint8_t* screen = run.writes({kVideoSeg, kLogoTopLeft}, (kStripRows * kScale - 1) * 320 + kCells * kScale,
                               kCells * kScale);
  uint16_t dst = kLogoTopLeft;
  // The kScale lines of a strip row are the same bytes: made once, copied to
  // each. An event can come only inside a line drawn cell by cell, and may
  // change memory, so after one the line is made again from the strip.
  uint8_t made[kCells * kScale];
  for (uint8_t row = 0; row < kStripRows; ++row) {
    uint16_t src = uint16_t(LogoStripPtr.ofs + row * kStripWidth + offset);
    bool have_line = false;
    for (uint8_t line = 0; line < kScale; ++line) {
      if (run.passesBeforeEvent(1) == 1) {
        if (!have_line) {
          const uint8_t* from = strip + row * kStripWidth;
          uint8_t* to = made;
          for (uint8_t cell = 0; cell < kCells; ++cell) {
            const uint8_t colour = from[SourceColumn(cell)];
            for (uint8_t x = 0; x < kScale; ++x) *to++ = colour;
          }
          have_line = true;
        }
        std::memcpy(screen + (dst - kLogoTopLeft), made, sizeof made);
        run.spend(1);
        dst = uint16_t(dst + kCells * kScale);
      } else {
        for (uint8_t cell = 0; cell < kCells; ++cell) {
          uint8_t colour = pc::peek(LogoStripPtr.seg, uint16_t(src + SourceColumn(cell)));
          for (uint8_t x = 0; x < kScale; ++x) pc::poke(kVideoSeg, dst++, colour);
        }
        have_line = false;
      }
      dst = uint16_t(dst + 320 - kCells * kScale);
    }
  }
}

void BbsadMain() {
  // What DOS's loader did: the data segment in memory, every variable at
  // its value at load.
  LoadImage();
  Player = PlayerState{};
  tuneInstalled = false;

  // Start-up.
  ParseTuneHeader();
  StartTune();
  tuneInstalled = true;
  rtl::AddExitProc(StopTuneAtExit);
  SetVideoMode(0x13);
  LoadLogoPalette();
  frameCount = 0;
  logoOffset = 0;
  walkCycles = 0;
  pageOffset = 0;
  greyLevel = kFirstGrey;

  // The show, one frame a pass, until Esc is seen.
  for (;;) {
    SetTextGrey(greyLevel);
    WaitRetraceStart();
    PrintPage(pageOffset);
    DrawLogo(logoOffset);
    if (++frameCount == 20) {
      frameCount = 0;
      logoOffset = uint16_t(logoOffset + kSlotWidth);
      if (logoOffset == kWalkEnd) {
        logoOffset = 0;
        if (++walkCycles == 2) {
          walkCycles = 0;
          pageOffset = uint16_t(pageOffset + kPageBytes);
          greyLevel = kFirstGrey;
          if (pageOffset == kPagesEnd) pageOffset = 0;
        }
      }
    }
    if (++greyLevel == 60) greyLevel = kFullGrey;
    if (pc::in(kKeyboardData) == kEscMake) break;
  }

  // The closing animation: the rest of the current slot, then slots up to
  // the empty one, 15 frames each.
  greyLevel = kFullGrey;
  if (frameCount >= 15) frameCount = 14;
  do {
    SetTextGrey(kFullGrey);
    WaitRetraceStart();
    PrintPage(pageOffset);
    DrawLogo(logoOffset);
    if (++frameCount == 15) {
      frameCount = 0;
      logoOffset = uint16_t(logoOffset + kSlotWidth);
    }
  } while (logoOffset != kClosingEnd);

  // The exit.
  SetVideoMode(0x03);
  PrintDosString(ExitLinePtr);
  tuneInstalled = false;
  StopTune();
  pc::Regs r;
  r.ax = 0x4C00;
  pc::intr(0x21, r);
}
