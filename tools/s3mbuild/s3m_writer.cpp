/*
 * Lays a parsed song and its synthesised samples out as one module image, built front to back in a
 * single growing byte vector. Positions that are not known yet are reserved as zeros and patched
 * later: the pointer tables as each header or pattern is placed, the sample data pointers once the
 * patterns are down. The put helpers overwrite existing bytes, so the vector has to be resized
 * before they are called.
 */
#include "s3m_writer.h"

#include <algorithm>
#include <cstring>

namespace s3m {
namespace {

void put8(std::vector<uint8_t>& b, size_t at, uint8_t v) { b[at] = v; }
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// Cuts the text at field bytes and writes no terminator; the rest of the field keeps the zeros it
// was resized with.
void putText(std::vector<uint8_t>& b, size_t at, const std::string& s, size_t field) {
  std::memcpy(&b[at], s.data(), std::min(s.size(), field));
}
void align16(std::vector<uint8_t>& b) { b.resize((b.size() + 15) & ~size_t{15}, 0); }

}  // namespace

std::vector<uint8_t> packPattern(const Pattern& pattern, int channels) {
  std::vector<uint8_t> out(2, 0);
  for (const auto& row : pattern.rows) {
    for (int ch = 0; ch < channels; ++ch) {
      const Cell& c = row[ch];
      // On channel 0 an empty cell would give an event byte of 0, which reads as the end of the
      // row, so empty cells must be skipped.
      if (c.empty()) continue;
      uint8_t what = static_cast<uint8_t>(ch);
      // Note and instrument share one flag, so either alone still writes both bytes. Channel 3
      // with a note and a volume gives 3 | 0x20 | 0x40 = 0x63.
      if (c.note != kNoteNone || c.instrument != 0) what |= 0x20;
      if (c.volume >= 0) what |= 0x40;
      if (c.command != 0) what |= 0x80;
      out.push_back(what);
      if (what & 0x20) { out.push_back(c.note); out.push_back(c.instrument); }
      if (what & 0x40) out.push_back(static_cast<uint8_t>(c.volume));
      if (what & 0x80) { out.push_back(c.command); out.push_back(c.info); }
    }
    out.push_back(0);
  }
  put16(out, 0, static_cast<uint16_t>(out.size()));
  return out;
}

std::vector<uint8_t> writeModule(const Song& song, const std::vector<Sample>& samples) {
  // Rounds up to an even count: 5 orders become 6, and 6 stay 6. The extra entry is written as 255
  // below.
  const size_t orders = (song.order.size() + 1) & ~size_t{1};
  const size_t instruments = samples.size();
  const size_t patterns = song.patterns.size();
  const int channels = static_cast<int>(song.channels.size());

  std::vector<uint8_t> b(0x60, 0);
  putText(b, 0x00, song.title, 27);
  put8(b, 0x1C, 0x1A);
  put8(b, 0x1D, 16);
  put16(b, 0x20, static_cast<uint16_t>(orders));
  put16(b, 0x22, static_cast<uint16_t>(instruments));
  put16(b, 0x24, static_cast<uint16_t>(patterns));
  put16(b, 0x26, 0);
  put16(b, 0x28, 0x1320);
  put16(b, 0x2A, 2);
  putText(b, 0x2C, "SCRM", 4);
  put8(b, 0x30, song.global_volume);
  put8(b, 0x31, song.speed);
  put8(b, 0x32, song.tempo);
  put8(b, 0x33, static_cast<uint8_t>(song.master_volume | (song.stereo ? 0x80 : 0)));
  put8(b, 0x34, 0);
  put8(b, 0x35, 252);
  // Channel settings: the left channels take L1, L2 ... and the right ones R1, R2 ... in order.
  int left = 0, right = 8;
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    uint8_t setting = 255;
    if (ch < channels) {
      bool wantsLeft = song.channels[ch].pan < 8;
      // A side that has used its eight settings overflows to the other: a ninth channel with pan 0
      // gets setting 8.
      if ((wantsLeft && left < 8) || right >= 16) setting = static_cast<uint8_t>(left++);
      else setting = static_cast<uint8_t>(right++);
    }
    put8(b, 0x40 + ch, setting);
  }
  for (size_t i = 0; i < orders; ++i) b.push_back(i < song.order.size() ? song.order[i] : 255);
  // Remembers where the table starts, because b.size() moves on before the entries can be filled
  // in.
  const size_t insPointers = b.size();
  b.resize(b.size() + 2 * instruments, 0);
  const size_t patPointers = b.size();
  b.resize(b.size() + 2 * patterns, 0);
  for (int ch = 0; ch < kMaxChannels; ++ch)
    b.push_back(ch < channels ? static_cast<uint8_t>(0x20 | song.channels[ch].pan) : 0);

  // Sample headers; their data pointers are filled in once the patterns are placed.
  std::vector<size_t> headers;
  for (size_t i = 0; i < instruments; ++i) {
    const Sample& s = samples[i];
    align16(b);
    headers.push_back(b.size());
    put16(b, insPointers + 2 * i, static_cast<uint16_t>(b.size() / 16));
    size_t h = b.size();
    b.resize(h + 80, 0);
    put8(b, h + 0, 1);
    putText(b, h + 1, s.filename, 12);
    put32(b, h + 16, static_cast<uint32_t>(s.frames.size()));
    put32(b, h + 20, s.looped ? s.loop_start : 0);
    put32(b, h + 24, s.looped ? s.loop_end : 0);
    put8(b, h + 28, s.volume);
    put8(b, h + 30, 0);
    put8(b, h + 31, static_cast<uint8_t>((s.looped ? 1 : 0) | (s.sixteen_bit ? 4 : 0)));
    put32(b, h + 32, s.c5_rate_hz);
    putText(b, h + 48, s.name, 27);
    putText(b, h + 76, "SCRS", 4);
  }
  for (size_t p = 0; p < patterns; ++p) {
    align16(b);
    put16(b, patPointers + 2 * p, static_cast<uint16_t>(b.size() / 16));
    std::vector<uint8_t> packed = packPattern(song.patterns[p], channels);
    b.insert(b.end(), packed.begin(), packed.end());
  }
  for (size_t i = 0; i < instruments; ++i) {
    const Sample& s = samples[i];
    align16(b);
    uint32_t paragraph = static_cast<uint32_t>(b.size() / 16);
    // This pointer has 24 bits, with the high byte stored ahead of the low word: paragraph 0x12345
    // puts 0x01 at 13 and 0x2345 at 14.
    put8(b, headers[i] + 13, static_cast<uint8_t>(paragraph >> 16));
    put16(b, headers[i] + 14, static_cast<uint16_t>(paragraph));
    for (int16_t f : s.frames) {
      if (s.sixteen_bit) {
        // Flipping the top bit turns signed into unsigned: -32768 becomes 0 and 0 becomes 0x8000.
        uint16_t u = static_cast<uint16_t>(f) ^ 0x8000;
        b.push_back(static_cast<uint8_t>(u));
        b.push_back(static_cast<uint8_t>(u >> 8));
      } else {
        // Only the low byte is kept, so 8-bit frames must already lie in -128 to 127; 0 becomes
        // 0x80.
        b.push_back(static_cast<uint8_t>(static_cast<uint8_t>(f) ^ 0x80));
      }
    }
  }
  align16(b);
  return b;
}

}  // namespace s3m
