// Scream Tracker 3 module writer.
//
// File layout as written (all words little-endian; a parapointer is a file offset / 16, so every
// block it points at starts on a 16-byte boundary):
//
//   0x00  song name, 28 bytes, zero-padded        0x1C  0x1A          0x1D  type 16 (module)
//   0x20  order count (even)  0x22  instrument count  0x24  pattern count
//   0x26  flags 0             0x28  tracker 0x1320    0x2A  sample format 2 (unsigned)
//   0x2C  "SCRM"              0x30  global volume     0x31  initial speed  0x32  initial tempo
//   0x33  master volume (bit 7 = stereo)  0x34  click removal 0  0x35  252 (pan table follows)
//   0x3E  special pointer 0   0x40  32 channel settings (0-7 left, 8-15 right, 255 unused)
//   0x60  orders (255 pads to an even count), instrument parapointers, pattern parapointers,
//         32 channel pan bytes (0x20 | pan)
//   then, each on a 16-byte boundary: the 80-byte "SCRS" sample headers, the packed patterns,
//   the sample data (unsigned; 16-bit samples as little-endian words).
//
// A packed pattern is a word with its packed length (including the word) and 64 rows; a row is
// a run of events ending in a 0 byte; an event is a byte with the channel in bits 0-4 and the
// fields that follow: bit 5 note and instrument, bit 6 volume, bit 7 command and info.
//
// Called by the s3mbuild tool once the samples are synthesised; the result is a pure function of
// its inputs.
#pragma once

#include <cstdint>
#include <vector>

#include "song.h"
#include "synth.h"

namespace s3m {

// samples[n] belongs to song.instruments[n].
std::vector<uint8_t> writeModule(const Song& song, const std::vector<Sample>& samples);

// One pattern packed as the module stores it (the length word included).
std::vector<uint8_t> packPattern(const Pattern& pattern, int channels);

}  // namespace s3m
