// LensScene (scene D): LensPicture is decoded into the scene's own block,
// wiped onto a black screen, and a magnifying lens 43 pixels across moves
// over it: 4 s of bouncing while it drifts left and right, a glide to its
// resting point, a line of text, then 5 s of slow circling. Every frame
// restores the unmagnified picture where the lens was and draws it at its new
// place, both from LensBuffer, so the lens leaves no trace.
#include "intro/scenes/lens.h"

#include <string_view>

#include "intro/data/lens.h"
#include "intro/data/pictures.h"
#include "intro/scenes/romtext.h"
#include "intro/scenes/scenes.h"
#include "intro/support/blocks.h"
#include "intro/support/clock.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "runtime/rtl.h"

pc::FarPtr LensBuffer;
uint16_t LensBufferSeg = 0;
uint16_t LensBufferOfs = 0;

namespace {

constexpr uint8_t kLensSize = 43;

// The resting point the glide ends at and the circle turns around.
constexpr int16_t kRestX = 142;
constexpr int16_t kRestY = 95;

uint8_t BufferPixel(uint16_t ofs) { return pc::peek(LensBufferSeg, uint16_t(LensBufferOfs + ofs)); }

// The byte of pixel (x, y) on a 320-pixel-wide surface.
uint16_t PixelOffset(int x, int y) { return uint16_t(y * 320 + x); }

}  // namespace

// The module's own forms of the shared picture and text routines, bound to
// LensBuffer (named apart from the main module's ShowVGP of vgp.h).
namespace lens_module {

// The module's form of ShowVGP: into LensBuffer, through its segment and
// offset words, with a palette array that lives only during the call.
static void ShowVGP(const uint8_t* picture, uint32_t picture_bytes, uint16_t x, uint16_t y) {
  DecodeVGP(picture, picture_bytes, pc::FarPtr{LensBufferSeg, LensBufferOfs}, x, y, pc::FarPtr{});
}

// The module's form of DrawBufferedText: into LensBuffer and onto the screen,
// so that restoring from the block keeps the text.
static void DrawBufferedText(uint16_t x, uint16_t y, uint8_t colour, std::string_view text) {
  DrawBufferedTextInto(pc::FarPtr{LensBufferSeg, LensBufferOfs}, x, y, colour, text);
}

}  // namespace lens_module

void DrawLens(int16_t x, int16_t y, uint8_t restore) {
  // A read of LensBuffer's segment and a write of video memory for each
  // pixel of the lens: a column of them that ends before the machine's next
  // event goes at once, one that reaches it pixel by pixel.
  pc::BusRun run;
  const uint8_t* buffer = run.reads({LensBufferSeg, 0}, 0x10000, 1);
  uint8_t* screen = run.writes({kVideoSeg, 0}, 0x10000, 1);
  for (int i = 0; i < kLensSize; ++i) {
    uint32_t pixels = 0;
    for (int j = 1; j < kLensSize; ++j) pixels += LensTable[i][j] != 0;
    if (pixels != 0 && run.passesBeforeEvent(pixels) == pixels) {
      for (int j = 1; j < kLensSize; ++j) {
        const uint16_t e = LensTable[i][j];
        if (e == 0) continue;
        const uint16_t target = PixelOffset(x + i, y + j);
        const uint16_t from = restore ? target : PixelOffset(x + e % kLensSize, y + e / kLensSize);
        screen[target] = buffer[uint16_t(LensBufferOfs + from)];
      }
      run.spend(pixels);
      continue;
    }
    // Row offset 0 of the window is never used.
    for (int j = 1; j < kLensSize; ++j) {
      uint16_t e = LensTable[i][j];
      if (e == 0) continue;
      uint16_t target = PixelOffset(x + i, y + j);
      if (restore)
        pc::poke(kVideoSeg, target, BufferPixel(target));
      else
        pc::poke(kVideoSeg, target, BufferPixel(PixelOffset(x + e % kLensSize, y + e / kLensSize)));
    }
  }
}

void WipeIn() {
  for (int i = 0; i < 200; ++i) {
    for (int j = 0; j < 160; ++j) {
      uint16_t down = PixelOffset(2 * j, i);
      pc::poke(kVideoSeg, down, BufferPixel(down));
      if (j % 80 == 0) rtl::Delay(1);
      uint16_t up = PixelOffset(2 * j + 1, 199 - i);
      pc::poke(kVideoSeg, up, BufferPixel(up));
    }
  }
}

void LensScene() {
  // The scene's block, cleared, and a black screen.
  LensBuffer = GetBlock(kScreenBytes, "LensBuffer");
  LensBufferSeg = LensBuffer.seg;
  LensBufferOfs = LensBuffer.ofs;
  rtl::FillChar(LensBuffer, kScreenBytes, 0);
  rtl::FillChar(pc::FarPtr{kVideoSeg, 0}, kScreenBytes, 0);
  // The picture into the block, its palette into DAC entries 0-254.
  lens_module::ShowVGP(LensPicture, LensPictureSize, 60, 47);
  // The picture revealed on the black screen.
  WipeIn();

  // The bounce, 4 s: a ball's fall under gravity, two pixels a frame
  // sideways.
  StartClock();
  int16_t x = 60, y = 52, h = 2, v = 1;
  do {
    WaitRetrace();
    DrawLens(x, y, kLensRestore);
    y = int16_t(y + v / 2);
    if (y > 112) {
      y = 112;
      v = int16_t(-v);
    }
    v = int16_t(v + 1);
    x = int16_t(x + h);
    if (x > 218) {
      h = -2;
      x = 218;
    }
    if (x < 60) {
      h = 2;
      x = 60;
    }
    DrawLens(x, y, kLensDraw);
  } while (!(ElapsedTime() > 4.0 || EscDown()));

  // The glide to the resting point, a pixel a step on each axis, as fast as
  // the machine draws.
  do {
    DrawLens(x, y, kLensRestore);
    if (x < kRestX) ++x;
    if (x > kRestX) --x;
    if (y > kRestY) --y;
    if (y < kRestY) ++y;
    DrawLens(x, y, kLensDraw);
  } while (!((x == kRestX && y == kRestY) || EscDown()));

  // The line of text, into the block too, so the lens never erases it.
  lens_module::DrawBufferedText(30, 10, 15, "Uuuuhhh...that feels so goodie...");

  // The circling, 5 s: a loop about 10 pixels wide and 5 high, a turn in 16
  // frames.
  double px = x, py = y, a = 0.0;
  StartClock();
  do {
    WaitRetrace();
    DrawLens(int16_t(rtl::Round(px)), int16_t(rtl::Round(py)), kLensRestore);
    px = px + 2 * rtl::Cos(a);
    py = py + rtl::Sin(a);
    a = a + 0.4;
    DrawLens(int16_t(rtl::Round(px)), int16_t(rtl::Round(py)), kLensDraw);
    if (EscDown()) break;
  } while (!(ElapsedTime() > 5.0));

  // The block goes back to the heap; the last frame stays on the screen.
  rtl::FreeMem(LensBuffer, kScreenBytes);
}
