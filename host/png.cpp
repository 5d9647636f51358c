#include "host/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <vector>

namespace host {

namespace {

// libpng's error and warning lines would be a second line of ours: the
// failure is told by the file's error instead.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Writes a PNG of w x h pixels whose rows lie `stride` bytes apart: 8-bit
// indexed with `palette` (256 colours) when it is given, else 8-bit RGB.
bool encodePng(OutputFile& out, int w, int h, const png_color* palette, const uint8_t* rows, size_t stride) {
  std::FILE* f = out.stream();
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  errno = 0;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    out.fail(errno);  // a short write (the disk full), or "a write failed"
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<uint8_t*>(rows + size_t(y) * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return !out.failed();
}

// Writes `out` with `encode` and gives it its name.
template <typename Encode>
bool writeWhole(const std::string& path, std::string& error, Encode encode) {
  OutputFile out(path);
  if (!out.open(error)) return false;
  encode(out);
  return out.commit(error);
}

}  // namespace

bool writePng(const machine::Frame& frame, const std::string& path, std::string& error) {
  return writeWhole(path, error, [&](OutputFile& out) { writePng(frame, out); });
}

bool writePng(const machine::Frame& frame, OutputFile& out) {
  const int w = frame.width(), h = frame.height();
  if (frame.mode == machine::VideoMode::Graphics320x200) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
      palette[i].red = machine::dacTo8(frame.dac[i * 3]);
      palette[i].green = machine::dacTo8(frame.dac[i * 3 + 1]);
      palette[i].blue = machine::dacTo8(frame.dac[i * 3 + 2]);
    }
    return encodePng(out, w, h, palette, frame.pixels.data(), size_t(w));
  }
  std::vector<uint8_t> rgb;
  machine::renderRgb(frame, rgb);
  return encodePng(out, w, h, nullptr, rgb.data(), size_t(w) * 3);
}

bool writePngRgb(const uint8_t* rgb, int w, int h, const std::string& path, std::string& error) {
  return writeWhole(path, error, [&](OutputFile& out) { writePngRgb(rgb, w, h, out); });
}

bool writePngRgb(const uint8_t* rgb, int w, int h, OutputFile& out) {
  return encodePng(out, w, h, nullptr, rgb, size_t(w) * 3);
}

}  // namespace host
