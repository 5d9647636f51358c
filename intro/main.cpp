// The intro's main sequence: the whole life of the program, start to exit.
// No loop and no decisions of its own; every scene decides when it is over.
#include "intro/main.h"

#include "intro/music.h"
#include "intro/scenes/quad.h"
#include "intro/scenes/scenes.h"
#include "intro/support/geometry.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "runtime/rtl.h"

namespace {

void AllocateScreenBuffer() {
  ScreenBuffer = GetBlock(kScreenBytes, "ScreenBuffer");
  ScreenBufferSeg = ScreenBuffer.seg;
  ScreenBufferOfs = ScreenBuffer.ofs;
}

}  // namespace

void IntroMain() {
  // The tables, the quads, the palette array and the sound kit's start-up,
  // once for the whole run.
  InitTables();
  InitQuads();
  InitPictures();
  StartSoundKit();
  // The opening lines on the DOS screen.
  rtl::WriteLn("-=[bLORVENsQUAD]=-");
  rtl::WriteLn("Loading plorkkaa...");
  // The kit's set-up screen, then the module loaded and playing.
  StartMusic();
  // The six scenes in order; ScreenBuffer is allocated around MorphScene
  // (cleared, in mode 13h) and around WhirlScene.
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
  // The music stopped, text mode back, and the closing lines left on the
  // screen.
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
