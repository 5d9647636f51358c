// The VGP picture decoder. The whole picture is decoded into a block of its
// own on the heap before the first row reaches the destination, so a picture
// drawn straight onto the screen appears in one burst of row copies; the
// palette goes to the DAC before the decoding starts.
//
// Picture layout (offsets from its first byte, numbers little-endian):
//   0 "VGP" | 3 width | 5 height | 7 run marker | 8 palette flag |
//   9 length (not read) | 13 always 1 (not read) | 15 palette, 256 triples |
//   783 tokens, rows top to bottom, until more than width x height pixels
#include "intro/support/vgp.h"

#include "intro/support/blocks.h"
#include "runtime/rtl.h"

pc::FarPtr PaletteBuffer;

namespace {

constexpr uint32_t kPaletteOffset = 15;
constexpr uint16_t kPaletteArrayBytes = 769;  // 256 triples and the byte after them
constexpr uint32_t kPixelDataOffset = 783;
constexpr uint32_t kMaxPixels = 65535;        // the decode block is one heap block
constexpr uint16_t kSurfaceWidth = 320;
constexpr uint16_t kSurfaceHeight = 200;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// seg:ofs + bytes as a normalised far pointer, so a row never wraps around
// inside its segment onto something else.
pc::FarPtr Advance(pc::FarPtr p, uint32_t bytes) {
  uint32_t lin = p.linear() + bytes;
  return pc::FarPtr{uint16_t(lin >> 4), uint16_t(lin & 15)};
}

}  // namespace

void InitPictures() {
  PaletteBuffer = GetBlock(kPaletteArrayBytes, "PaletteBuffer");
  rtl::FillChar(PaletteBuffer, kPaletteArrayBytes, 0);
}

void SetVGPPalette(const uint8_t* picture, uint32_t picture_bytes, pc::FarPtr palette) {
  // 769 bytes: the 256 triples and the first byte of the pixel data, which
  // is never sent. A picture too short to hold them gives zeros.
  for (uint16_t i = 0; i < kPaletteArrayBytes; ++i) {
    uint32_t at = kPaletteOffset + i;
    pc::poke(palette, i, at < picture_bytes ? picture[at] : 0);
  }
  // Quirk: CX = 255, not 256: DAC entry 255 is never loaded and keeps the
  // colour it had; the 256th triple, (0, 100, 0), is not a DAC value anyway.
  pc::Regs r;
  r.ax = 0x1012;
  r.bx = 0;
  r.cx = 255;
  r.es = palette.seg;
  r.dx = palette.ofs;
  pc::intr(0x10, r);
}

void DecodeVGP(const uint8_t* picture, uint32_t picture_bytes, pc::FarPtr dest,
               uint16_t x, uint16_t y, pc::FarPtr palette) {
  // The header. Quirk mended: besides the magic, a picture too short for its
  // header and palette, or one whose size no decode block can hold, is
  // refused the same way: nothing allocated, drawn or loaded.
  if (picture_bytes < kPixelDataOffset) return;
  if (picture[0] != 'V' || picture[1] != 'G' || picture[2] != 'P') return;
  const uint16_t width = Word(picture + 3);
  const uint16_t height = Word(picture + 5);
  const uint8_t marker = picture[7];
  const uint8_t palette_flag = picture[8];
  const uint32_t total = uint32_t(width) * height;
  if (total == 0 || total > kMaxPixels) return;

  // The decode block, a whole picture's pixels.
  const uint16_t block_bytes = uint16_t(total);
  const pc::FarPtr block = GetBlock(block_bytes, "the picture's decode block");

  // The palette, into the caller's array or one that lives for this call.
  pc::FarPtr local_palette;
  if (palette_flag != 0) {
    if (palette.isNull()) palette = local_palette = GetBlock(kPaletteArrayBytes, "a picture's palette");
    SetVGPPalette(picture, picture_bytes, palette);
  }

  // The tokens, decoded until more than width x height pixels have come out; those
  // past the picture are not stored.
  uint32_t at = kPixelDataOffset;
  uint32_t produced = 0;
  while (produced <= total) {
    // Quirk mended: the stream is read only as far as the picture's own
    // bytes; one that ends early (or inside a run token) stops here.
    if (at >= picture_bytes) break;
    const uint8_t token = picture[at];
    if (token == marker) {
      if (at + 2 >= picture_bytes) break;
      const uint8_t colour = picture[at + 1];
      const uint32_t count = picture[at + 2] ? picture[at + 2] : 256;
      at += 3;
      if (produced < total) {
        uint32_t stored = total - produced < count ? total - produced : count;
        rtl::FillChar(Advance(block, produced), uint16_t(stored), colour);
      }
      produced += count;
    } else {
      at += 1;
      if (produced < total) pc::poke(block, uint16_t(produced), token);
      produced += 1;
    }
  }
  // What an early end left undecoded stays as a cleared block holds it.
  if (produced < total) rtl::FillChar(Advance(block, produced), uint16_t(total - produced), 0);

  // The rows into the destination at (x, y), stride 320. Quirk mended: what
  // does not fit the 320 x 200 destination is clipped, not written past it.
  const uint16_t columns = x >= kSurfaceWidth ? 0 : (width < kSurfaceWidth - x ? width : uint16_t(kSurfaceWidth - x));
  for (uint32_t r = 0; r < height && columns > 0; ++r) {
    if (y + r >= kSurfaceHeight) break;
    rtl::Move(Advance(block, r * width), Advance(dest, (y + r) * kSurfaceWidth + x), columns);
  }

  // The palette array of the call, if any, and the decode block go back to
  // the heap.
  if (!local_palette.isNull()) rtl::FreeMem(local_palette, kPaletteArrayBytes);
  rtl::FreeMem(block, block_bytes);
}

void ShowVGP(const uint8_t* picture, uint32_t picture_bytes, uint16_t seg, uint16_t ofs) {
  DecodeVGP(picture, picture_bytes, pc::FarPtr{seg, ofs}, 0, 0, PaletteBuffer);
}
