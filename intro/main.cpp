// The intro's main sequence: the whole life of the program, start to exit.
// No loop and no decisions of its own; every scene decides when it is over.
#include "intro/main.h"

#include <string>

#include "intro/music.h"
#include "intro/scenes/quad.h"
#include "intro/scenes/scenes.h"
#include "intro/support/geometry.h"
#include "intro/support/screen.h"
#include "intro/support/vgp.h"
#include "machine/rtl.h"

machine::FarPtr ScreenBuffer;
uint16_t ScreenBufferSeg = 0;
uint16_t ScreenBufferOfs = 0;

namespace {

void AllocateScreenBuffer() {
  ScreenBuffer = GetBlock(kScreenBytes, "ScreenBuffer");
  ScreenBufferSeg = ScreenBuffer.seg;
  ScreenBufferOfs = ScreenBuffer.ofs;
}

}  // namespace

machine::FarPtr GetBlock(uint16_t size, const char* what) {
  machine::FarPtr block = rtl::GetMem(size);
  if (!block.isNull()) return block;
  // Quirk mended: the sequence never checked its allocations. Ours ends in
  // order rather than drawing through a null pointer.
  if (MusicPlaying()) StopMusic();
  pc::Regs r;
  r.ax = 0x0003;
  pc::intr(0x10, r);
  rtl::WriteLn("Not enough memory for " + std::string(what) + " (" + std::to_string(size) +
               " bytes).");
  rtl::Halt(0);
}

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
