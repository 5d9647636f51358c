// The picture decoder on random and damaged pictures, at random places: it
// writes its surface exactly as the format says (clipped to 320 x 200, an
// early end leaving zeros), the palette array and the DAC as the header says,
// gives back every byte it takes from the heap, and touches nothing else in
// the machine's memory.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/program_test.h"
#include "guard.h"
#include "intro/data/pictures.h"
#include "intro/support/vgp.h"
#include "machine/memory.h"
#include "runtime/rtl.h"

namespace {

using guards::Random;

constexpr uint32_t kPixelData = 783;
constexpr uint16_t kPaletteArray = 769;
constexpr uint16_t kGuardBytes = 4096;

// What the decoder must leave, worked out from the format alone.
struct Expected {
  bool drawn = false;
  std::vector<uint8_t> surface;  // 320 x 200
  bool palette_loaded = false;
  std::vector<uint8_t> palette;  // the 769 bytes of the palette array
};

Expected Decode(const std::vector<uint8_t>& p, std::vector<uint8_t> surface, uint16_t x, uint16_t y) {
  Expected e;
  e.surface = std::move(surface);
  if (p.size() < kPixelData || p[0] != 'V' || p[1] != 'G' || p[2] != 'P') return e;
  const uint32_t width = p[3] | p[4] << 8, height = p[5] | p[6] << 8;
  const uint32_t pixels = width * height;
  if (pixels == 0 || pixels > 65535) return e;
  e.drawn = true;
  if (p[8] != 0) {
    e.palette_loaded = true;
    e.palette.assign(p.begin() + 15, p.begin() + 15 + std::min<size_t>(kPaletteArray, p.size() - 15));
    e.palette.resize(kPaletteArray, 0);
  }
  // The tokens, as far as the picture's bytes go; a run cut short is not read.
  std::vector<uint8_t> picture(pixels, 0);
  uint32_t done = 0;
  for (size_t at = kPixelData; done <= pixels && at < p.size();) {
    uint32_t count = 1;
    uint8_t colour = p[at];
    if (p[at] == p[7]) {
      if (at + 2 >= p.size()) break;
      colour = p[at + 1];
      count = p[at + 2] == 0 ? 256 : p[at + 2];
      at += 3;
    } else {
      at += 1;
    }
    for (uint32_t i = 0; i < count && done + i < pixels; ++i) picture[done + i] = colour;
    done += count;
  }
  for (uint32_t row = 0; row < height; ++row)
    for (uint32_t col = 0; col < width; ++col)
      if (x + col < 320 && y + row < 200) e.surface[(y + row) * 320 + x + col] = picture[row * width + col];
  return e;
}

std::vector<uint8_t> Embedded(Random& r) {
  switch (r.below(4)) {
    case 0: return {FloorPicture, FloorPicture + FloorPictureSize};
    case 1: return {LogoPicture, LogoPicture + LogoPictureSize};
    case 2: return {TitlePicture, TitlePicture + TitlePictureSize};
    default: return {LensPicture, LensPicture + LensPictureSize};
  }
}

void PutWord(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  p[at] = uint8_t(v);
  p[at + 1] = uint8_t(v >> 8);
}

// A size that is often at an edge: empty, one pixel, the largest picture,
// one past it, or anything a 16-bit field can hold.
void RandomSize(std::vector<uint8_t>& p, Random& r) {
  uint32_t w, h;
  switch (r.below(6)) {
    case 0: w = r.between(1, 40), h = r.between(1, 40); break;
    case 1: w = r.between(1, 400), h = r.between(1, 260); break;
    case 2: {
      const std::vector<std::array<uint32_t, 2>> edges = {{320, 200}, {65535, 1}, {1, 65535}, {255, 257},
                                                          {256, 256}, {321, 204}, {0, 10},   {10, 0}};
      const auto& pick = r.pick(edges);
      w = pick[0], h = pick[1];
      break;
    }
    case 3: w = r.between(0, 65535), h = r.between(0, 3); break;
    default: w = r.between(0, 65535), h = r.between(0, 65535);
  }
  PutWord(p, 3, w);
  PutWord(p, 5, h);
}

// A picture made up from nothing: a header (mostly sound), any palette
// bytes, and a stream of literals and runs about as long as the picture
// needs, or cut short, or running on.
std::vector<uint8_t> RandomPicture(Random& r) {
  std::vector<uint8_t> p(kPixelData);
  for (uint8_t& b : p) b = r.byte();
  p[0] = 'V', p[1] = 'G', p[2] = 'P';
  if (r.oneIn(10)) p[r.below(3)] = r.byte();
  RandomSize(p, r);
  p[8] = r.oneIn(3) ? 0 : r.oneIn(2) ? 1 : r.byte();
  const uint32_t pixels = uint32_t(p[3] | p[4] << 8) * uint32_t(p[5] | p[6] << 8);
  const uint32_t want = std::min<uint32_t>(pixels, 70000) + uint32_t(r.below(300));
  const uint8_t marker = p[7];
  const int runs_in = int(r.between(1, 8));  // one token in this many is a run
  for (uint32_t made = 0; made < want;) {
    if (r.oneIn(runs_in)) {
      p.push_back(marker);
      p.push_back(r.byte());
      const uint8_t count = r.byte();
      p.push_back(count);
      made += count ? count : 256;
    } else {
      uint8_t b = r.byte();
      p.push_back(b == marker ? uint8_t(b + 1) : b);
      made += 1;
    }
  }
  if (r.oneIn(4)) p.resize(r.between(0, int64_t(p.size())));
  return p;
}

// One of the embedded pictures, damaged where it matters most.
std::vector<uint8_t> DamagedPicture(Random& r) {
  std::vector<uint8_t> p = Embedded(r);
  for (int d = int(r.between(1, 4)); d > 0 && !p.empty(); --d) {
    switch (r.below(7)) {
      case 0: p[r.below(std::min<size_t>(p.size(), 15))] = r.byte(); break;  // the header
      case 1: if (p.size() >= 7) RandomSize(p, r); break;
      case 2: p[r.below(p.size())] = r.byte(); break;
      case 3: p.resize(r.below(p.size())); break;  // cut short
      case 4:  // tokens lost or added in the stream
        if (p.size() > kPixelData) {
          const size_t at = kPixelData + r.below(p.size() - kPixelData);
          if (r.oneIn(2)) {
            p.erase(p.begin() + long(at), p.begin() + long(std::min(p.size(), at + r.between(1, 40))));
          } else {
            for (int i = int(r.between(1, 40)); i > 0; --i) p.insert(p.begin() + long(at), r.byte());
          }
        }
        break;
      case 5:  // a marker that literals use, or the last byte a marker
        if (p.size() > 7) p[7] = r.oneIn(2) ? p.back() : r.byte();
        if (r.oneIn(2) && p.size() > 7) p.back() = p[7];
        break;
      default: p[8] = r.byte(); break;
    }
  }
  return p;
}

class PictureGuard : public testing_pc::ProgramTest {};

TEST_F(PictureGuard, RandomAndDamagedPicturesStayInsideTheirSurface) {
  int drawn = 0, refused = 0;
  for (guards::Case c : guards::Cases(400)) {
    SCOPED_TRACE(c.replay());
    Random& r = c.random;
    const std::vector<uint8_t> picture = r.oneIn(2) ? RandomPicture(r) : DamagedPicture(r);
    const uint16_t x = uint16_t(r.oneIn(6) ? r.between(0, 65535) : r.between(0, 330));
    const uint16_t y = uint16_t(r.oneIn(6) ? r.between(0, 65535) : r.between(0, 210));
    const bool on_screen = r.oneIn(4);        // video memory, not a heap block
    const bool own_palette = !r.oneIn(3);     // the caller's array, or one for the call
    const uint8_t fill = r.byte();

    machine::Machine m(config, &host);
    std::vector<uint8_t> before, after;
    std::array<uint8_t, 768> dac_before{}, dac_after{};
    uint32_t free_before = 0, free_after = 0;
    machine::FarPtr surface, palette;
    uint32_t free_from = 0;  // the heap from here up was free at the call
    runtime::runProgram(m, [&] {
      pc::Regs regs;
      regs.ax = 0x13;
      pc::intr(0x10, regs);
      for (uint16_t i = 0; i < 768; ++i) {
        if (i % 3 == 0) pc::out(0x3C8, uint8_t(i / 3));
        pc::out(0x3C9, uint8_t(i * 7 + fill));
      }
      const machine::FarPtr below = rtl::GetMem(kGuardBytes);
      surface = on_screen ? machine::FarPtr{0xA000, 0} : rtl::GetMem(64000);
      const machine::FarPtr above = rtl::GetMem(kGuardBytes);
      if (own_palette) palette = rtl::GetMem(kPaletteArray);
      // The blocks are the heap's last ones; above them it is free.
      free_from = own_palette ? palette.linear() + (kPaletteArray + 15u) / 16 * 16 : above.linear() + kGuardBytes;
      // The guards, the surface and the array start as nothing the decoder
      // would write by chance.
      auto paint = [&](machine::FarPtr block, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i) m.memory.setRaw(block.linear() + i, uint8_t(i * 13 + fill));
      };
      paint(below, kGuardBytes);
      paint(surface, 64000);
      paint(above, kGuardBytes);
      if (own_palette) paint(palette, kPaletteArray);
      before.assign(m.memory.data(), m.memory.data() + machine::Memory::kSize);
      dac_before = m.vga.dac();
      free_before = m.memory.freeBytes();
      DecodeVGP(picture.data(), uint32_t(picture.size()), surface, x, y, palette);
      free_after = m.memory.freeBytes();
      dac_after = m.vga.dac();
      after.assign(m.memory.data(), m.memory.data() + machine::Memory::kSize);
    });

    const uint32_t s0 = surface.linear(), p0 = palette.linear();
    const Expected want =
        Decode(picture, std::vector<uint8_t>(before.begin() + s0, before.begin() + s0 + 64000), x, y);
    EXPECT_EQ(free_after, free_before) << "heap bytes not given back";
    // The surface, pixel for pixel.
    int wrong = 0;
    for (uint32_t i = 0; i < 64000; ++i)
      if (after[s0 + i] != want.surface[i] && ++wrong <= 3)
        ADD_FAILURE() << "pixel (" << i % 320 << ", " << i / 320 << ") is " << int(after[s0 + i]) << ", want "
                      << int(want.surface[i]);
    // Nothing outside it: not the guards around it, not the rest of memory.
    // The heap above the last block was free (the decoder's own blocks come
    // from there); the BIOS data area holds the timer's tick count.
    for (uint32_t i = 0; i < machine::Memory::kSize; ++i) {
      const bool surface_byte = i >= s0 && i < s0 + 64000;
      const bool palette_byte = own_palette && i >= p0 && i < p0 + kPaletteArray;
      const bool free_heap = i >= free_from && i < uint32_t(machine::Memory::kHeapEndSeg) << 4;
      const bool bios_data = i >= 0x400 && i < 0x500;
      if (surface_byte || palette_byte || free_heap || bios_data) continue;
      if (after[i] != before[i] && ++wrong <= 3)
        ADD_FAILURE() << "byte " << std::hex << i << " outside the surface changed";
    }
    // The palette array and the DAC: entries 0-254 from the picture, six bits each.
    if (own_palette) {
      const std::vector<uint8_t> array(after.begin() + p0, after.begin() + p0 + kPaletteArray);
      EXPECT_EQ(array, want.palette_loaded ? want.palette
                                           : std::vector<uint8_t>(before.begin() + p0, before.begin() + p0 + kPaletteArray));
    }
    std::array<uint8_t, 768> dac_want = dac_before;
    if (want.palette_loaded)
      for (int i = 0; i < 765; ++i) dac_want[i] = want.palette[i] & 0x3F;
    for (int i = 0; i < 768; ++i)
      if (dac_after[i] != dac_want[i]) {
        ADD_FAILURE() << "DAC entry " << i / 3 << " component " << i % 3 << " is " << int(dac_after[i]) << ", want "
                      << int(dac_want[i]);
        break;
      }
    want.drawn ? ++drawn : ++refused;
    if (HasFailure()) break;
  }
  if (drawn + refused >= 100) {
    EXPECT_GT(drawn, (drawn + refused) / 2);
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
