// The intro's heap blocks and the one way out when the heap runs dry.
#include "intro/support/blocks.h"

#include <string>

#include "runtime/rtl.h"

pc::FarPtr ScreenBuffer;
uint16_t ScreenBufferSeg = 0;
uint16_t ScreenBufferOfs = 0;

pc::FarPtr GetBlock(uint16_t size, const char* what) {
  pc::FarPtr block = rtl::GetMem(size);
  if (!block.isNull()) return block;
  // Quirk mended: the sequence never checked its allocations. Ours ends in
  // order rather than drawing through a null pointer. The music, when it
  // plays, stops on the way out: the sound kit's exit procedure (installed
  // by OpenKit) closes the kit during Halt.
  pc::Regs r;
  r.ax = 0x0003;
  pc::intr(0x10, r);
  rtl::WriteLn("Not enough memory for " + std::string(what) + " (" + std::to_string(size) + " bytes).");
  rtl::Halt(0);
}
