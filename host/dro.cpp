#include "host/dro.h"

#include <array>
#include <cerrno>

namespace host {

namespace {

// The OPL2's registers: 0x01-0x04, 0x08, 0xBD; eighteen operators at
// 0x20-0x35, 0x40-0x55, 0x60-0x75, 0x80-0x95, 0xE0-0xF5 (offsets 0-5, 8-13,
// 16-21 of each group); nine channels at 0xA0, 0xB0, 0xC0.
constexpr bool IsOplRegister(uint8_t reg) {
  if ((reg >= 0x01 && reg <= 0x04) || reg == 0x08 || reg == 0xBD) return true;
  uint8_t group = reg & 0xE0, low = reg & 0x1F;
  switch (group) {
    case 0x20: case 0x40: case 0x60: case 0x80: case 0xE0:
      return low < 0x16 && (low & 7) < 6;
    case 0xA0:  // 0xA0-0xA8 and 0xB0-0xB8
      return (reg & 0x0F) <= 8;
    case 0xC0:
      return reg <= 0xC8;
    default:
      return false;
  }
}

// The code table: every register in ascending order (123 of them, so every
// code stays below 0x80, whose bit would select a second chip), built from
// IsOplRegister; the two delay codes follow it.
struct CodeTable {
  std::array<uint8_t, 123> reg{};
  std::array<int16_t, 256> code_of{};  // -1: no register
};

constexpr CodeTable MakeCodeTable() {
  CodeTable t;
  size_t n = 0;
  for (int r = 0; r < 256; ++r) {
    t.code_of[r] = -1;
    if (IsOplRegister(uint8_t(r))) {
      t.code_of[r] = int16_t(n);
      t.reg[n++] = uint8_t(r);
    }
  }
  return t;
}

constexpr CodeTable kCodes = MakeCodeTable();
static_assert(kCodes.code_of[0xF5] == 122, "the table holds every OPL2 register");
constexpr uint8_t kShortDelay = 123, kLongDelay = 124;
constexpr long kCountsAt = 0x0C;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool DroCapture::open(std::string& error) {
  if (!out_.open(error)) return false;
  if (!out_.seekable()) {
    out_.discard();
    error = "cannot write " + shownName(out_.path()) + ": a DRO capture needs a seekable file, not a pipe";
    return false;
  }
  uint8_t header[0x1A] = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L', 2, 0, 0, 0};  // version 2.0
  // 0x0C-0x13: the counts, zero until the run is over
  header[0x14] = 0;  // OPL2
  header[0x15] = 0;  // pairs interleaved
  header[0x16] = 0;  // not compressed
  header[0x17] = kShortDelay;
  header[0x18] = kLongDelay;
  header[0x19] = uint8_t(kCodes.reg.size());
  std::FILE* f = out_.stream();
  if (!f || std::fwrite(header, 1, sizeof header, f) != sizeof header ||
      std::fwrite(kCodes.reg.data(), 1, kCodes.reg.size(), f) != kCodes.reg.size()) {
    out_.fail(errno);
    out_.commit(error);  // the reason, and nothing left behind
    return false;
  }
  return true;
}

void DroCapture::pair(uint8_t code, uint8_t value) {
  if (pairs_ == 0xFFFFFFFF) return out_.fail("more pairs than a DRO file can count");
  ++pairs_;
  std::FILE* f = out_.stream();
  if (std::putc(code, f) == EOF || std::putc(value, f) == EOF) out_.fail(errno);
}

// Delays in whole milliseconds of virtual time since power-on, each the
// difference of two rounded-down times, so that no rounding accumulates.
void DroCapture::waitUntil(machine::ns_t t_ns) {
  const uint64_t ms = t_ns / 1'000'000;
  while (ms > at_ms_ && !out_.failed()) {
    const uint64_t d = ms - at_ms_;
    if (d >= 256) {
      const uint64_t blocks = d / 256 > 256 ? 256 : d / 256;
      pair(kLongDelay, uint8_t(blocks - 1));
      at_ms_ += blocks * 256;
    } else {
      pair(kShortDelay, uint8_t(d - 1));
      at_ms_ += d;
    }
  }
}

void DroCapture::write(machine::ns_t at_ns, uint8_t reg, uint8_t value) {
  if (!out_.isOpen() || out_.failed() || kCodes.code_of[reg] < 0) return;
  waitUntil(at_ns);
  pair(uint8_t(kCodes.code_of[reg]), value);
  ++writes_;
}

bool DroCapture::finish(machine::ns_t end_ns, std::string& error) {
  if (out_.isOpen() && !out_.failed()) {
    waitUntil(end_ns);
    if (at_ms_ > 0xFFFFFFFF) out_.fail("a run longer than a DRO file can time");
    uint8_t counts[8];
    Put32(counts, uint32_t(pairs_));
    Put32(counts + 4, uint32_t(at_ms_));
    std::FILE* f = out_.stream();
    if (!out_.failed() && (std::fflush(f) != 0 || std::fseek(f, kCountsAt, SEEK_SET) != 0 ||
                           std::fwrite(counts, 1, sizeof counts, f) != sizeof counts))
      out_.fail(errno);
  }
  return out_.commit(error);
}

}  // namespace host
