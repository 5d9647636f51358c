// The intro's main sequence: the whole life of the program, start to exit.
// No loop and no decisions of its own; every scene decides when it is over.
#include "intro/main.h"

#include "intro/music.h"
#include "intro/scenes/quad.h"
#include "intro/scenes/scenes.h"
#include "intro/support/geometry.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "machine/rtl.h"

namespace {

void AllocateScreenBuffer() {
  ScreenBuffer = GetBlock(kScreenBytes, "ScreenBuffer");
  ScreenBufferSeg = ScreenBuffer.seg;
  ScreenBufferOfs = ScreenBuffer.ofs;
}

}  // namespace

void IntroMain() {
  // 1. One-time initialisation.
  InitTables();
  InitQuads();
  InitPictures();
  StartSoundKit();
  // 2. The opening lines.
  rtl::WriteLn("-=[bLORVENsQUAD]=-");
  rtl::WriteLn("Loading plorkkaa...");
  // 3. Configuration, module, music.
  StartMusic();
  // 4-14. The scenes, with ScreenBuffer around B and E.
  TitleScene();
  AllocateScreenBuffer();
  rtl::FillChar(ScreenBuffer, kScreenBytes, 0);
  SetMode(0x13);
  MorphScene();
  rtl::FreeMem(ScreenBuffer, kScreenBytes);
  FireScene();
  LensScene();
  AllocateScreenBuffer();  // not cleared: WhirlScene clears it itself
  WhirlScene();
  rtl::FreeMem(ScreenBuffer, kScreenBytes);
  CreditsScene();
  // 15-18. Shutdown and the closing lines.
  StopMusic();
  pc::Regs r;
  r.ax = 0x0003;
  pc::intr(0x10, r);
  rtl::WriteLn("Siin\x84p\x84 se. Koodi suks, grafiikka rulez. ");
  rtl::WriteLn("OLE MEID\x8EN ASMI KOODERI!!!");
  rtl::WriteLn("Zubreltonix jyll\x84\x84...");
  rtl::WriteLn();
  rtl::Halt(0);
}
