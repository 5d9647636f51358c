// VGP picture codec: the intro's embedded bitmap format, and the indexed PNG
// form its pictures are kept in under assets/.
//
// VGP layout (multi-byte numbers little-endian):
//   0   3    "VGP"
//   3   2    width in pixels
//   5   2    height in pixels
//   7   1    run marker
//   8   1    palette flag (1: load the palette)
//   9   4    total length of the picture in bytes
//   13  2    always 1
//   15  768  palette, 256 triples of 6-bit red, green, blue; the 256th triple
//            is written as (0, 100, 0): the loader sends entries 0-254 only
//   783 ...  tokens: a byte that is not the marker is one pixel; the marker,
//            a colour and a count is a run (count 0 = 256 pixels). The stream
//            runs until it has produced more than width x height pixels.
//
// Users: the vgpenc command line (tools/vgpenc/main.cpp), the artwork
// generator (tools/artgen) for writing its PNGs, and the tests in
// tests/tools/vgpenc and tests/intro/data.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vgp {

constexpr size_t kHeaderBytes = 15;
constexpr size_t kPaletteBytes = 768;
constexpr size_t kPixelDataOffset = kHeaderBytes + kPaletteBytes;  // 783
constexpr size_t kMaxPictureBytes = 65535;
constexpr uint32_t kMaxPixels = 65535;  // the decoder's pixel count is 16-bit
constexpr uint16_t kMaxHeight = 256;

struct Rgb6 {
  uint8_t r = 0, g = 0, b = 0;  // 0-63 each, as the DAC takes them
  bool operator==(const Rgb6&) const = default;
};

// One palette-indexed picture: rows top to bottom, pixel (x, y) at y * width + x.
struct IndexedPicture {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> pixels;
  std::array<Rgb6, 256> palette{};
};

// How the token stream carries on past the picture's last pixel.
struct EndRule {
  enum class Kind {
    SeparateRun,  // a run token of `count` pixels of `colour` right after the last pixel
    SinglePixel,  // one literal pixel of `colour` after the last pixel
    ExtendRun,    // the picture's last run reaches `count` pixels past its end
  };
  Kind kind = Kind::SinglePixel;
  uint8_t colour = 0;
  uint16_t count = 1;  // 1-255 pixels beyond the picture
};

// Every refusal of the codec: one line, fit to print after "vgpenc: ".
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses "run:COLOUR:COUNT", "pixel:COLOUR" or "extend:COUNT" (numbers decimal or 0x hex).
// Called by the command line for its --end option.
EndRule parseEndRule(const std::string& text);

// Encodes a picture with the given run marker and end rule. Refuses (throws Error) a
// marker that a pixel uses, palette components above 63 in entries 0-254, an empty
// picture, one of more than 65535 pixels or 256 rows, and a result above 65535 bytes.
std::vector<uint8_t> encode(const IndexedPicture& picture, uint8_t marker, const EndRule& end);

// What a decode found besides the picture: the header fields and how the stream ended.
struct DecodeInfo {
  uint8_t marker = 0;
  uint8_t paletteFlag = 0;
  uint32_t lengthField = 0;
  uint16_t field13 = 0;
  Rgb6 lastTriple;            // the 256th palette triple as stored
  uint32_t pixelsProduced = 0;  // by the tokens read, including those past the picture
  size_t bytesRead = 0;         // offset just after the last token read
};

// Decodes by the loader's own steps: stop as soon as more than width x height pixels
// have been produced. Throws Error on a wrong magic or a stream that ends too early.
// Called by the decode mode of the command line and by the tests.
IndexedPicture decode(const std::vector<uint8_t>& bytes, DecodeInfo* info = nullptr);

// Reads an 8-bit (or packed) palette PNG. Each PLTE component must be a 6-bit DAC
// value v stored as (v << 2) | (v >> 4), the form the headless host writes; missing
// entries are black.
IndexedPicture readIndexedPng(const std::string& path);

// Writes a palette PNG with all 256 entries, components expanded the same way.
// Components above 63 are written with their low six bits, as a DAC would keep them.
void writeIndexedPng(const std::string& path, const IndexedPicture& picture);

// Reads a palette text file: lines "INDEX R G B" of 6-bit values, '#' starts a comment.
// Overrides the entries it names. Refuses values above 63 and bad lines.
void readPaletteText(const std::string& path, std::array<Rgb6, 256>& palette);

inline uint8_t expand6(uint8_t v) { return uint8_t(((v & 63) << 2) | ((v & 63) >> 4)); }

}  // namespace vgp
