#include "host/dro.h"

#include <fstream>

namespace host {

namespace {

// The OPL2's registers: 0x01-0x04, 0x08, 0xBD; eighteen operators at
// 0x20-0x35, 0x40-0x55, 0x60-0x75, 0x80-0x95, 0xE0-0xF5 (offsets 0-5, 8-13,
// 16-21 of each group); nine channels at 0xA0, 0xB0, 0xC0.
bool IsOplRegister(uint8_t reg) {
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

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, uint16_t(v));
  Put16(out, uint16_t(v >> 16));
}

}  // namespace

void DroCapture::write(machine::ns_t at_ns, uint8_t reg, uint8_t value) {
  if (IsOplRegister(reg)) writes_.push_back({at_ns, reg, value});
}

std::vector<uint8_t> DroCapture::bytes(machine::ns_t end_ns) const {
  // Codes in the order the registers first appear; the two delay codes
  // follow the table (at most 123 registers, so every code stays below 0x80,
  // whose bit would select a second chip).
  int code_of[256];
  for (int& c : code_of) c = -1;
  std::vector<uint8_t> table;
  for (const Write& w : writes_) {
    if (code_of[w.reg] < 0) {
      code_of[w.reg] = int(table.size());
      table.push_back(w.reg);
    }
  }
  const uint8_t short_delay = uint8_t(table.size()), long_delay = uint8_t(table.size() + 1);

  // Delays in whole milliseconds of virtual time since power-on, each the
  // difference of two rounded-down times, so that no rounding accumulates.
  std::vector<uint8_t> pairs;
  uint64_t at_ms = 0;
  auto waitUntil = [&](machine::ns_t t_ns) {
    uint64_t ms = t_ns / 1'000'000;
    while (ms > at_ms) {
      uint64_t d = ms - at_ms;
      if (d >= 256) {
        uint64_t blocks = d / 256 > 256 ? 256 : d / 256;
        pairs.push_back(long_delay);
        pairs.push_back(uint8_t(blocks - 1));
        at_ms += blocks * 256;
      } else {
        pairs.push_back(short_delay);
        pairs.push_back(uint8_t(d - 1));
        at_ms += d;
      }
    }
  };
  for (const Write& w : writes_) {
    waitUntil(w.at_ns);
    pairs.push_back(uint8_t(code_of[w.reg]));
    pairs.push_back(w.value);
  }
  waitUntil(end_ns);

  std::vector<uint8_t> out;
  for (char c : std::string("DBRAWOPL")) out.push_back(uint8_t(c));
  Put16(out, 2);  // version 2.0
  Put16(out, 0);
  Put32(out, uint32_t(pairs.size() / 2));
  Put32(out, uint32_t(at_ms));
  out.push_back(0);  // OPL2
  out.push_back(0);  // pairs interleaved
  out.push_back(0);  // not compressed
  out.push_back(short_delay);
  out.push_back(long_delay);
  out.push_back(uint8_t(table.size()));
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), pairs.begin(), pairs.end());
  return out;
}

bool DroCapture::save(const std::string& path, machine::ns_t end_ns, std::string& error) const {
  std::vector<uint8_t> data = bytes(end_ns);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  f.close();
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace host
