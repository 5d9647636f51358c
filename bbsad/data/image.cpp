/*
 * Packs palette, strip, pages, exit line and tune into one byte image, has the loader place it,
 * and turns each part's offset into a far pointer, which is unset until LoadImage has run.
 */
#include "bbsad/data/image.h"

#include <cstring>
#include <vector>

#include "bbsad/data/screens.h"
#include "bbsad/data/tune.h"
#include "runtime/loader.h"

pc::FarPtr LogoPalettePtr;
pc::FarPtr LogoStripPtr;
pc::FarPtr TextPagesPtr;
pc::FarPtr ExitLinePtr;
pc::FarPtr TuneStart;

namespace {

// Adds 15, then clears the low four bits: 9336 becomes 9344, and 9344 stays.
uint32_t AlignUp16(uint32_t n) { return (n + 15) & ~15u; }

// Where each part lies in the data segment, as the linker laid it out.
constexpr uint32_t kPaletteOfs = 0;
constexpr uint32_t kStripOfs = kPaletteOfs + sizeof LogoPalette;
const uint32_t kPagesOfs = kStripOfs + sizeof LogoStrip;
const uint32_t kExitOfs = kPagesOfs + TextPagesSize;
const uint32_t kTuneImageOfs = AlignUp16(kExitOfs + ExitLineSize);

// The data segment's bytes, built once.
const std::vector<uint8_t>& DataSegment() {
  static const std::vector<uint8_t> bytes = [] {
    // The zero fill also supplies the padding between the exit line and the aligned tune image.
    std::vector<uint8_t> b(kTuneImageOfs + TuneImageSize, 0);
    std::memcpy(b.data() + kPaletteOfs, LogoPalette, sizeof LogoPalette);
    std::memcpy(b.data() + kStripOfs, LogoStrip, sizeof LogoStrip);
    std::memcpy(b.data() + kPagesOfs, TextPages, TextPagesSize);
    std::memcpy(b.data() + kExitOfs, ExitLine, ExitLineSize);
    std::memcpy(b.data() + kTuneImageOfs, TuneImage, TuneImageSize);
    return b;
  }();
  return bytes;
}

}  // namespace

void LoadImage() {
  const pc::FarPtr seg = runtime::LoadDataImage(DataSegment());
  // Only the loader's segment is used, so the image must start at its offset 0.
  LogoPalettePtr = {seg.seg, uint16_t(kPaletteOfs)};
  LogoStripPtr = {seg.seg, uint16_t(kStripOfs)};
  TextPagesPtr = {seg.seg, uint16_t(kPagesOfs)};
  ExitLinePtr = {seg.seg, uint16_t(kExitOfs)};
  // Both summands are multiples of 16, so the division loses nothing: image offset 9360 gives
  // seg.seg + 585, offset 0.
  TuneStart = {uint16_t(seg.seg + (kTuneImageOfs + TuneOffset) / 16), 0};
}
