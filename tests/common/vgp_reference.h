// A VGP picture read back as the intro's loader reads it, for the tests of
// the encoder (tools/vgpenc) and of the pictures it made (intro/data).
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_pc {

// Decoder written from the loader's steps: start at 783, take a literal or a run
// (marker, colour, count, 0 = 256), stop as soon as more than width x height pixels
// have been produced; pixels past the picture are not stored. A stream that
// does not end as the loader expects is a test failure.
struct Reference {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint32_t produced = 0;         // including those past the picture
  uint32_t beforeLastToken = 0;  // pixels produced before the last token
  bool lastWasRun = false;
  uint8_t lastColour = 0;
  size_t end = 0;  // offset after the last token
};

inline Reference referenceDecode(const uint8_t* v, size_t size) {
  Reference r;
  EXPECT_GE(size, 783u);
  EXPECT_TRUE(v[0] == 'V' && v[1] == 'G' && v[2] == 'P');
  r.width = uint16_t(v[3] | v[4] << 8);
  r.height = uint16_t(v[5] | v[6] << 8);
  const uint8_t marker = v[7];
  const uint32_t total = uint32_t(r.width) * r.height;
  r.pixels.assign(total, 0);
  size_t at = 783;
  while (r.produced <= total) {
    if (at >= size) {
      ADD_FAILURE() << "stream ends before the picture is complete";
      break;
    }
    r.beforeLastToken = r.produced;
    uint32_t count = 1;
    uint8_t colour = v[at];
    r.lastWasRun = v[at] == marker;
    if (r.lastWasRun) {
      colour = v[at + 1];
      count = v[at + 2] ? v[at + 2] : 256;
      at += 3;
    } else {
      at += 1;
    }
    r.lastColour = colour;
    for (uint32_t k = 0; k < count; ++k, ++r.produced)
      if (r.produced < total) r.pixels[r.produced] = colour;
  }
  r.end = at;
  return r;
}

// The stream's length field, bytes 9-12.
inline uint32_t length32(const uint8_t* v) { return v[9] | v[10] << 8 | v[11] << 16 | uint32_t(v[12]) << 24; }

}  // namespace testing_pc
