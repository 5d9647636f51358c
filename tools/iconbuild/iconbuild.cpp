// iconbuild: a program's desktop icon, 96 x 96 RGBA, from its own artwork.
//
//   iconbuild picture PICTURE.png OUT.png   the intro's logo (a palette PNG of
//                                           assets/intro/pictures), centred
//   iconbuild figure OUT.png                the advert's walking figure, slot 0
//                                           of LogoStrip in LogoPalette's
//                                           colours, each pixel 4 x 4, centred
//
// Colour 0, each picture's background, is transparent. The advert's outline
// colour, 16, is past LogoPalette's entries: black, as the VGA's default DAC
// has it. Same artwork, same bytes.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbsad/data/screens.h"
#include "vgp_codec.h"

namespace {

constexpr int kSize = 96;

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct Icon {
  std::vector<Rgba> pixels = std::vector<Rgba>(kSize * kSize);
  // Draws a w x h picture of colours, each pixel scale x scale, centred.
  template <class ColourAt>
  void draw(int w, int h, int scale, ColourAt colourAt) {
    if (w * scale > kSize || h * scale > kSize) throw std::runtime_error("the picture is larger than the icon");
    const int x0 = (kSize - w * scale) / 2, y0 = (kSize - h * scale) / 2;
    for (int y = 0; y < h * scale; ++y)
      for (int x = 0; x < w * scale; ++x) pixels[(y0 + y) * kSize + x0 + x] = colourAt(x / scale, y / scale);
  }
};

void writePng(const char* path, const Icon& icon) {
  FILE* f = std::fopen(path, "wb");
  if (!f) throw std::runtime_error(std::string("cannot write ") + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw std::runtime_error(std::string("cannot write ") + path);
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kSize, kSize, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSize; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(icon.pixels.data() + y * kSize));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) throw std::runtime_error(std::string("cannot write ") + path);
}

Rgba dac(uint8_t r6, uint8_t g6, uint8_t b6) { return {vgp::expand6(r6), vgp::expand6(g6), vgp::expand6(b6), 255}; }

}  // namespace

int main(int argc, char** argv) {
  try {
    Icon icon;
    if (argc == 4 && std::strcmp(argv[1], "picture") == 0) {
      const vgp::IndexedPicture p = vgp::readIndexedPng(argv[2]);
      icon.draw(p.width, p.height, 1, [&](int x, int y) {
        const uint8_t i = p.pixels[size_t(y) * p.width + size_t(x)];
        const vgp::Rgb6 c = p.palette[i];
        return i == 0 ? Rgba{} : dac(c.r, c.g, c.b);
      });
      writePng(argv[3], icon);
    } else if (argc == 3 && std::strcmp(argv[1], "figure") == 0) {
      constexpr int kFigureWidth = 21, kRows = 22, kStripWidth = 320;
      icon.draw(kFigureWidth, kRows, 4, [](int x, int y) {
        const uint8_t i = LogoStrip[y * kStripWidth + x];
        if (i == 0) return Rgba{};
        if (i >= 16) return dac(0, 0, 0);
        return dac(LogoPalette[3 * i], LogoPalette[3 * i + 1], LogoPalette[3 * i + 2]);
      });
      writePng(argv[2], icon);
    } else {
      std::fprintf(stderr, "usage: iconbuild picture PICTURE.png OUT.png | iconbuild figure OUT.png\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "iconbuild: %s\n", e.what());
    return 1;
  }
  return 0;
}
