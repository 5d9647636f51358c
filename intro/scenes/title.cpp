// TitleScene (scene A): the title picture is decoded into the scene's own
// block and slides down from above the top edge into the upper half of the
// screen, one row per vertical retrace, then holds for 3 s (Esc ends the
// hold). The scene also seeds the pseudo-random generator that FireScene's
// embers draw from.
#include "intro/scenes/title.h"

#include "intro/data/pictures.h"
#include "intro/scenes/scenes.h"
#include "intro/support/blocks.h"
#include "intro/support/clock.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "runtime/rtl.h"

pc::FarPtr TitleBuffer;
uint16_t TitleBufferSeg = 0;
uint16_t TitleBufferOfs = 0;

namespace {

constexpr uint16_t kHalfScreenBytes = 32000;  // rows 0-99
constexpr uint16_t kRowBytes = 320;
constexpr uint16_t kPictureX = 27;
constexpr uint16_t kPictureY = 47;
constexpr double kHoldSeconds = 3.0;

// The module's form of ShowVGP: into TitleBuffer, through its segment and
// offset words, with a palette array that lives only during the call. Kept
// in a namespace of its own, apart from the main module's form in vgp.h,
// whose arguments have the same types.
namespace title_module {
void ShowVGP(const uint8_t* picture, uint32_t picture_bytes, uint16_t x, uint16_t y) {
  DecodeVGP(picture, picture_bytes, pc::FarPtr{TitleBufferSeg, TitleBufferOfs}, x, y, pc::FarPtr{});
}
}  // namespace title_module

}  // namespace

void TitleScene() {
  SetMode(0x13);
  TitleBuffer = GetBlock(kScreenBytes, "TitleBuffer");
  TitleBufferSeg = TitleBuffer.seg;
  TitleBufferOfs = TitleBuffer.ofs;
  rtl::FillChar(TitleBuffer, kScreenBytes, 0);
  // Also loads the picture's palette into DAC entries 0-254.
  title_module::ShowVGP(TitlePicture, TitlePictureSize, kPictureX, kPictureY);
  // The one seeding of the program's generator, from the DOS time of day.
  rtl::Randomize();
  rtl::FillChar(pc::FarPtr{kVideoSeg, 0}, kScreenBytes, 0);

  // The slide: the upper half of the screen shows the 100 block rows from
  // the offset on. 100 copies, offsets 32000 down to 320; none with 0, so
  // the picture comes to rest one row above its place in the block (screen
  // rows 46-95) and block row 0 is never shown.
  uint16_t offset = kHalfScreenBytes;
  do {
    rtl::Move(pc::FarPtr{TitleBufferSeg, uint16_t(TitleBufferOfs + offset)},
              pc::FarPtr{kVideoSeg, 0}, kHalfScreenBytes);
    offset = uint16_t(offset - kRowBytes);
    WaitRetrace();
  } while (offset != 0);

  // The hold: nothing is drawn. Esc during the slide is seen only here.
  StartClock();
  pc::pollWhile([] { return !(ElapsedTime() > kHoldSeconds) && !EscDown(); });

  rtl::FreeMem(TitleBuffer, kScreenBytes);
}
