// VGP picture codec; the format is described at the top of vgp_codec.h.
#include "vgp_codec.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace vgp {

namespace {

// Base 0 lets strtoul take decimal, 0x hex and leading-zero octal, so "010" is 8. A leading minus
// is refused because strtoul would accept it and wrap the value; a number too large for it comes
// back as the maximum and fails the range check.
unsigned parseNumber(const std::string& text, unsigned max, const char* what) {
  if (text.empty()) throw Error(std::string("missing ") + what);
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (*end != '\0' || text[0] == '-') throw Error(std::string("bad ") + what + " '" + text + "'");
  if (v > max) throw Error(std::string(what) + " " + text + " is above " + std::to_string(max));
  return unsigned(v);
}

// Stores the low byte first, over bytes that must already exist in the vector.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

// Tokens for `length` pixels of one colour, shortest form: a run token costs three
// bytes, so runs of three pixels or fewer go out as literals.
void putRun(std::vector<uint8_t>& out, uint8_t marker, uint8_t colour, size_t length) {
  // A length of 300 gives a run of 256 (count byte 0) and a run of 44; 258 gives a run of 256 and
  // two literals. Zero adds nothing, which encode relies on when the extended last run takes the
  // whole span. Literals go out unescaped, so the colour must not be the marker.
  while (length > 0) {
    size_t chunk = length < 256 ? length : 256;
    if (chunk >= 4) {
      out.push_back(marker);
      out.push_back(colour);
      out.push_back(uint8_t(chunk));  // 256 wraps to 0, which means 256
    } else {
      for (size_t i = 0; i < chunk; ++i) out.push_back(colour);
    }
    length -= chunk;
  }
}

}  // namespace

// Splits at the first colon: "run:0x10:2" asks for a closing run of two pixels of colour 16.
// Without a colon the rest is empty, and parseNumber reports the missing value for "pixel" and
// "extend".
EndRule parseEndRule(const std::string& text) {
  EndRule rule;
  auto colon = text.find(':');
  std::string kind = text.substr(0, colon);
  std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (kind == "run") {
    auto c2 = rest.find(':');
    if (c2 == std::string::npos) throw Error("end rule 'run' wants run:COLOUR:COUNT");
    rule.kind = EndRule::Kind::SeparateRun;
    rule.colour = uint8_t(parseNumber(rest.substr(0, c2), 255, "run colour"));
    rule.count = uint16_t(parseNumber(rest.substr(c2 + 1), 255, "run count"));
  } else if (kind == "pixel") {
    rule.kind = EndRule::Kind::SinglePixel;
    rule.colour = uint8_t(parseNumber(rest, 255, "pixel colour"));
    rule.count = 1;
  } else if (kind == "extend") {
    rule.kind = EndRule::Kind::ExtendRun;
    rule.count = uint16_t(parseNumber(rest, 255, "extend count"));
  } else {
    throw Error("unknown end rule '" + text + "' (run:COLOUR:COUNT, pixel:COLOUR or extend:COUNT)");
  }
  // decode stops only once it has passed the last pixel, so a count of 0 would leave it without an
  // ending.
  if (rule.count == 0) throw Error("the stream must reach at least one pixel past the picture");
  return rule;
}

// Checks all input first, then writes the header, the palette and the tokens, and fills in the
// length last. Throws Error on a picture the format cannot hold.
std::vector<uint8_t> encode(const IndexedPicture& pic, uint8_t marker, const EndRule& end) {
  // Widened before multiplying, as two 16-bit sizes can overflow an int; the largest product still
  // fits 32 bits.
  const uint32_t pixelCount = uint32_t(pic.width) * pic.height;
  if (pixelCount == 0) throw Error("the picture has no pixels");
  if (pic.height > kMaxHeight) throw Error("height " + std::to_string(pic.height) + " is above 256 rows");
  if (pixelCount > kMaxPixels)
    throw Error(std::to_string(pic.width) + " x " + std::to_string(pic.height) + " is more than 65535 pixels");
  if (pic.pixels.size() != pixelCount) throw Error("pixel buffer does not match the picture's size");
  // Repeated here because a caller can fill an EndRule without parseEndRule. The upper bound also
  // leaves room for at least one picture pixel in the extended last run.
  if (end.count < 1 || end.count > 255) throw Error("the end rule must reach 1 to 255 pixels past the picture");
  // A literal equal to the marker would be read as the start of a run token, so the marker must be
  // a value that no pixel uses.
  for (uint32_t i = 0; i < pixelCount; ++i) {
    if (pic.pixels[i] == marker) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "marker %02Xh is used by pixel (%u, %u)", marker, i % pic.width, i / pic.width);
      throw Error(msg);
    }
  }
  // Entry 255 is not checked because its colour is not stored; fixed bytes take its place below.
  for (int e = 0; e < 255; ++e) {
    const Rgb6& c = pic.palette[e];
    if (c.r > 63 || c.g > 63 || c.b > 63)
      throw Error("palette entry " + std::to_string(e) + " has a component above 63");
  }
  // This pixel goes out as a literal, so the marker's value would open a run token. A separate
  // closing run may have that colour, since there it stands inside the token.
  if (end.kind == EndRule::Kind::SinglePixel && end.colour == marker)
    throw Error("the closing pixel cannot have the marker's value");

  // The header starts as zeros; bytes 9-12 stay so until the total length is known.
  std::vector<uint8_t> out(kPixelDataOffset, 0);
  out[0] = 'V';
  out[1] = 'G';
  out[2] = 'P';
  put16(out, 3, pic.width);
  put16(out, 5, pic.height);
  out[7] = marker;
  out[8] = 1;
  put16(out, 13, 1);
  for (int e = 0; e < 255; ++e) {
    out[15 + 3 * e] = pic.palette[e].r;
    out[16 + 3 * e] = pic.palette[e].g;
    out[17 + 3 * e] = pic.palette[e].b;
  }
  // Quirk: the 256th triple is stored as (0, 100, 0), not a DAC value; the loader
  // sends entries 0-254 only, so it never reaches the DAC.
  out[780] = 0;
  out[781] = 100;
  out[782] = 0;

  // Runs of equal pixels, in stream order (rows run on into each other).
  struct Span { uint8_t colour; size_t length; };
  std::vector<Span> spans;
  for (uint32_t i = 0; i < pixelCount;) {
    uint32_t j = i;
    while (j < pixelCount && pic.pixels[j] == pic.pixels[i]) ++j;
    spans.push_back({pic.pixels[i], j - i});
    i = j;
  }

  // An extended last run needs the final span held back, to be merged with the pixels past the
  // end. There is always a span to hold back, as an empty picture was refused above.
  size_t closing = spans.size();
  if (end.kind == EndRule::Kind::ExtendRun) closing = spans.size() - 1;
  for (size_t s = 0; s < closing; ++s) putRun(out, marker, spans[s].colour, spans[s].length);

  switch (end.kind) {
    case EndRule::Kind::SeparateRun:
      out.push_back(marker);
      out.push_back(end.colour);
      out.push_back(uint8_t(end.count));
      break;
    case EndRule::Kind::SinglePixel:
      out.push_back(end.colour);
      break;
    case EndRule::Kind::ExtendRun: {
      // The last token is a run of the picture's last colour that carries `count`
      // pixels beyond the end; whatever of the last span does not fit goes before it.
      const Span& last = spans.back();
      // One token carries at most 256 pixels. With a last span of 300 and a count of 4, inside is
      // 252: the other 48 go out first, then the final token holds 252 + 4 = 256, stored as 0.
      // With a span of 10 nothing goes before it and the token holds 14.
      size_t inside = last.length < size_t(256 - end.count) ? last.length : size_t(256 - end.count);
      putRun(out, marker, last.colour, last.length - inside);
      out.push_back(marker);
      out.push_back(last.colour);
      out.push_back(uint8_t(inside + end.count));
      break;
    }
  }

  if (out.size() > kMaxPictureBytes)
    throw Error("the encoded picture is " + std::to_string(out.size()) + " bytes, above 65535");
  // The length covers the whole output, header and palette included, low byte first.
  uint32_t length = uint32_t(out.size());
  for (int b = 0; b < 4; ++b) out[9 + b] = uint8_t(length >> (8 * b));
  return out;
}

// Rebuilds the pixels and, if info is not null, also reports the raw header fields and how far the
// stream was read. The size check comes first because the header and palette reads below have no
// checks of their own.
IndexedPicture decode(const std::vector<uint8_t>& bytes, DecodeInfo* info) {
  if (bytes.size() < kPixelDataOffset || bytes[0] != 'V' || bytes[1] != 'G' || bytes[2] != 'P')
    throw Error("not a VGP picture");
  IndexedPicture pic;
  pic.width = uint16_t(bytes[3] | bytes[4] << 8);
  pic.height = uint16_t(bytes[5] | bytes[6] << 8);
  const uint8_t marker = bytes[7];
  const uint32_t pixelCount = uint32_t(pic.width) * pic.height;
  for (int e = 0; e < 256; ++e) pic.palette[e] = {bytes[15 + 3 * e], bytes[16 + 3 * e], bytes[17 + 3 * e]};
  pic.pixels.assign(pixelCount, 0);
  size_t at = kPixelDataOffset;
  uint32_t produced = 0;
  // The comparison is <= on purpose: a stream must go at least one pixel past the picture. For 10
  // pixels, reaching exactly 10 still asks for another token, and a stream that stops there is
  // refused.
  while (produced <= pixelCount) {
    if (at >= bytes.size()) throw Error("the pixel data ends before the picture is complete");
    uint8_t colour;
    uint32_t count;
    if (bytes[at] == marker) {
      if (at + 2 >= bytes.size()) throw Error("the pixel data ends inside a run token");
      colour = bytes[at + 1];
      count = bytes[at + 2] ? bytes[at + 2] : 256;
      at += 3;
    } else {
      colour = bytes[at];
      count = 1;
      at += 1;
    }
    // Pixels past the end are counted but not stored, so pixelsProduced shows the overshoot: 8
    // pixels and a closing run of 3 give 11.
    for (uint32_t k = 0; k < count; ++k, ++produced)
      if (produced < pixelCount) pic.pixels[produced] = colour;
  }
  if (info) {
    info->marker = marker;
    info->paletteFlag = bytes[8];
    info->lengthField = uint32_t(bytes[9]) | uint32_t(bytes[10]) << 8 | uint32_t(bytes[11]) << 16 |
                        uint32_t(bytes[12]) << 24;
    info->field13 = uint16_t(bytes[13] | bytes[14] << 8);
    info->lastTriple = pic.palette[255];
    info->pixelsProduced = produced;
    info->bytesRead = at;
  }
  return pic;
}

namespace {

// Closes the file on every way out of the reader and the writer, exceptions included.
struct PngFile {
  FILE* f = nullptr;
  ~PngFile() { if (f) std::fclose(f); }
};

// libpng requires that its error callback does not return. Throwing leads to the catch blocks
// below, which free the libpng structs and pass the error on.
[[noreturn]] void pngError(png_structp png, png_const_charp msg) {
  throw Error(std::string("PNG: ") + msg);
}
void pngWarning(png_structp, png_const_charp) {}

}  // namespace

// Accepts only palette PNGs, so that the pixel values are colour indices and no colour matching is
// needed. Sizes and colours that VGP cannot hold are refused, not adjusted.
IndexedPicture readIndexedPng(const std::string& path) {
  PngFile file;
  file.f = std::fopen(path.c_str(), "rb");
  if (!file.f) throw Error("cannot open " + path);
  uint8_t sig[8];
  if (std::fread(sig, 1, 8, file.f) != 8 || png_sig_cmp(sig, 0, 8)) throw Error(path + " is not a PNG file");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop inf = png_create_info_struct(png);
  IndexedPicture pic;
  try {
    png_init_io(png, file.f);
    // The signature has already been read from the file, so libpng must be told to go on after it.
    png_set_sig_bytes(png, 8);
    png_read_info(png, inf);
    if (png_get_color_type(png, inf) != PNG_COLOR_TYPE_PALETTE)
      throw Error(path + " is not a palette (indexed) PNG");
    png_uint_32 w = png_get_image_width(png, inf), h = png_get_image_height(png, inf);
    // Checked before the pixel buffer is allocated, with a 64-bit product that cannot overflow. It
    // also ensures that both sizes fit the 16-bit fields.
    if (uint64_t(w) * h > kMaxPixels || h > kMaxHeight)
      throw Error(path + ": " + std::to_string(w) + " x " + std::to_string(h) +
                  " is too large for a VGP picture (at most 65535 pixels and 256 rows)");
    // Spreads 1, 2 and 4-bit pixels to a byte each, so that a row takes exactly w bytes as the row
    // pointers assume. It has to be set before png_read_update_info.
    if (png_get_bit_depth(png, inf) < 8) png_set_packing(png);
    png_read_update_info(png, inf);
    pic.width = uint16_t(w);
    pic.height = uint16_t(h);
    png_colorp plte = nullptr;
    int entries = 0;
    png_get_PLTE(png, inf, &plte, &entries);
    for (int e = 0; e < entries && e < 256; ++e) {
      const uint8_t c[3] = {plte[e].red, plte[e].green, plte[e].blue};
      uint8_t v[3];
      for (int k = 0; k < 3; ++k) {
        // Dropping two bits must be reversible: 255 gives 63, which expands to 255 again, but 128
        // gives 32, which expands to 130, and is refused. Entry 255 is exempt, as encode does not
        // store it.
        v[k] = c[k] >> 2;
        if (e < 255 && expand6(v[k]) != c[k])
          throw Error(path + ": palette entry " + std::to_string(e) + " component " + std::to_string(c[k]) +
                      " is not a 6-bit DAC value written as (v << 2) | (v >> 4)");
      }
      pic.palette[e] = {v[0], v[1], v[2]};
    }
    pic.pixels.assign(size_t(w) * h, 0);
    std::vector<png_bytep> rows(h);
    // The rows point into pic.pixels itself, so the image is decoded in place and the buffer must
    // not be resized before the read ends.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pic.pixels.data() + size_t(y) * w;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    for (uint8_t p : pic.pixels)
      if (p >= entries) throw Error(path + ": a pixel uses colour " + std::to_string(p) + " beyond the palette");
  } catch (...) {
    png_destroy_read_struct(&png, &inf, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, &inf, nullptr);
  return pic;
}

// Writes 8-bit indices and all 256 palette entries, with the 6-bit components expanded to 8 bits.
void writeIndexedPng(const std::string& path, const IndexedPicture& pic) {
  PngFile file;
  file.f = std::fopen(path.c_str(), "wb");
  if (!file.f) throw Error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop inf = png_create_info_struct(png);
  try {
    png_init_io(png, file.f);
    png_set_IHDR(png, inf, pic.width, pic.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color plte[256];
    for (int e = 0; e < 256; ++e)
      plte[e] = {expand6(pic.palette[e].r), expand6(pic.palette[e].g), expand6(pic.palette[e].b)};
    png_set_PLTE(png, inf, plte, 256);
    png_write_info(png, inf);
    for (uint16_t y = 0; y < pic.height; ++y)
      png_write_row(png, const_cast<png_bytep>(pic.pixels.data() + size_t(y) * pic.width));
    png_write_end(png, nullptr);
  } catch (...) {
    png_destroy_write_struct(&png, &inf);
    throw;
  }
  png_destroy_write_struct(&png, &inf);
}

// Changes only the entries that the file lists; if an index comes twice, the later line wins. An
// error throws at once and leaves the entries of earlier lines changed.
void readPaletteText(const std::string& path, std::array<Rgb6, 256>& palette) {
  std::ifstream in(path);
  if (!in) throw Error("cannot open " + path);
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    // Room for a fifth field lets a line with too many values be noticed: "1 2 3 4 5" gives n = 5
    // and is refused.
    std::string f[5];
    int n = 0;
    while (n < 5 && fields >> f[n]) ++n;
    if (n == 0) continue;
    const std::string where = path + ":" + std::to_string(lineNo) + ": ";
    if (n != 4) throw Error(where + "want INDEX R G B");
    try {
      unsigned index = parseNumber(f[0], 255, "palette index");
      unsigned r = parseNumber(f[1], 63, "red"), g = parseNumber(f[2], 63, "green"),
               b = parseNumber(f[3], 63, "blue");
      palette[index] = {uint8_t(r), uint8_t(g), uint8_t(b)};
    } catch (const Error& e) {
      // parseNumber knows only the value, so the file name and line number are put in front here.
      throw Error(where + e.what());
    }
  }
}

}  // namespace vgp
