#include "bbsad/data/image.h"

#include <cstring>
#include <stdexcept>

#include "bbsad/data/screens.h"
#include "bbsad/data/tune.h"
#include "machine/machine.h"

machine::FarPtr LogoPalettePtr;
machine::FarPtr LogoStripPtr;
machine::FarPtr TextPagesPtr;
machine::FarPtr ExitLinePtr;
machine::FarPtr TuneStart;

namespace {

uint32_t AlignUp16(uint32_t n) { return (n + 15) & ~15u; }

}  // namespace

void LoadImage() {
  machine::Machine& m = *machine::g_machine;
  const uint32_t palette_ofs = 0;
  const uint32_t strip_ofs = palette_ofs + sizeof LogoPalette;
  const uint32_t pages_ofs = strip_ofs + sizeof LogoStrip;
  const uint32_t exit_ofs = pages_ofs + TextPagesSize;
  const uint32_t tune_image_ofs = AlignUp16(exit_ofs + ExitLineSize);
  const uint32_t size = tune_image_ofs + TuneImageSize;
  if (size > 0xFFFF) throw machine::MachineFault("bbsad: the data segment is larger than 64 KiB");
  // DOS's loader takes the memory from the free conventional memory.
  machine::FarPtr seg = m.memory.allocate(size);
  if (seg.isNull()) throw machine::MachineFault("bbsad: not enough memory to load the program");
  uint8_t* at = m.memory.data() + seg.linear();
  std::memcpy(at + palette_ofs, LogoPalette, sizeof LogoPalette);
  std::memcpy(at + strip_ofs, LogoStrip, sizeof LogoStrip);
  std::memcpy(at + pages_ofs, TextPages, TextPagesSize);
  std::memcpy(at + exit_ofs, ExitLine, ExitLineSize);
  std::memcpy(at + tune_image_ofs, TuneImage, TuneImageSize);
  LogoPalettePtr = {seg.seg, uint16_t(palette_ofs)};
  LogoStripPtr = {seg.seg, uint16_t(strip_ofs)};
  TextPagesPtr = {seg.seg, uint16_t(pages_ofs)};
  ExitLinePtr = {seg.seg, uint16_t(exit_ofs)};
  TuneStart = {uint16_t(seg.seg + (tune_image_ofs + TuneOffset) / 16), 0};
}
