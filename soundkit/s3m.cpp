// The Scream Tracker 3 player's table: what the kit checks in a module
// before it takes it. A module that passes has every block it points at
// inside the file; libopenmpt then does the decoding.
//
// The parts checked (words little-endian; a parapointer is an offset / 16):
//   0x1C 0x1A, 0x1D type 16, 0x2C "SCRM"
//   0x20 orders (at most 256), 0x22 instruments (at most 99),
//   0x24 patterns (at most 100), 0x2A sample format 1 or 2
//   0x40 channel settings: at least one sample channel (0-15)
//   0x60 the orders, then the instrument and pattern parapointers, then the
//        pan table when 0x35 is 252: all inside the file
//   each order a pattern the module has, 254 (a marker) or 255 (the end);
//   at least one order with a pattern before the first 255
//   each instrument's 80-byte header inside the file; a sample (type 1)
//   with "SCRS" at +76 and its data (+13: parapointer high byte, +14 its
//   low word; +16 length in frames, +31 bit 1 stereo, bit 2 16-bit)
//   inside the file; an empty slot (type 0) or an AdLib one (2-7) carries
//   no data
//   each pattern (parapointer 0 = an empty pattern) with its packed length
//   word at least 2 and the pattern inside the file
#include <cstring>

#include "soundkit/internal.h"

namespace soundkit {
namespace {

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t Dword(const std::vector<uint8_t>& b, size_t at) { return Word(b, at) | (uint32_t(Word(b, at + 2)) << 16); }

bool CheckS3m(const std::vector<uint8_t>& b, const char* name, std::string& why) {
  const std::string file = name;
  const size_t size = b.size();
  auto truncated = [&](const std::string& what) {
    why = file + " is cut short (in " + what + ")";
    return false;
  };
  auto invalid = [&](const std::string& what) {
    why = file + ": " + what;
    return false;
  };
  if (size == 0) {
    why = file + " is empty";
    return false;
  }
  if (size < 0x30 || b[0x1C] != 0x1A || b[0x1D] != 16 || std::memcmp(&b[0x2C], "SCRM", 4) != 0) {
    if (size < 0x60 && size >= 0x30 && std::memcmp(&b[0x2C], "SCRM", 4) == 0) return truncated("the header");
    why = file + " is not a Scream Tracker 3 module";
    return false;
  }
  if (size < 0x60) return truncated("the header");
  const uint16_t orders = Word(b, 0x20), instruments = Word(b, 0x22), patterns = Word(b, 0x24);
  if (orders > 256) return invalid(std::to_string(orders) + " orders (at most 256)");
  if (instruments > 99) return invalid(std::to_string(instruments) + " instruments (at most 99)");
  if (patterns > 100) return invalid(std::to_string(patterns) + " patterns (at most 100)");
  const uint16_t format = Word(b, 0x2A);
  if (format != 1 && format != 2) return invalid("unknown sample format " + std::to_string(format));
  bool any_channel = false;
  for (size_t c = 0; c < 32; ++c) any_channel |= (b[0x40 + c] & 0x7F) < 16 && !(b[0x40 + c] & 0x80);
  if (!any_channel) return invalid("no sample channel is on");

  const size_t order_at = 0x60, ins_at = order_at + orders, pat_at = ins_at + 2u * instruments;
  const size_t end = pat_at + 2u * patterns + (b[0x35] == 252 ? 32 : 0);
  if (end > size) return truncated("the order list and its pointers");

  bool playable = false;
  for (size_t i = 0; i < orders; ++i) {
    const uint8_t o = b[order_at + i];
    if (o == 255) break;
    if (o == 254) continue;
    if (o >= patterns)
      return invalid("order " + std::to_string(i) + " names missing pattern " + std::to_string(o));
    playable = true;
  }
  if (!playable) return invalid("the order list plays no pattern");

  for (size_t i = 0; i < instruments; ++i) {
    const size_t h = size_t(Word(b, ins_at + 2 * i)) * 16;
    const std::string which = "instrument " + std::to_string(i + 1);
    if (h == 0) return invalid(which + " has no header");
    if (h + 80 > size) return truncated(which + "'s header");
    const uint8_t type = b[h];
    if (type == 0 || (type >= 2 && type <= 7)) continue;
    if (type != 1) return invalid(which + " is of unknown type " + std::to_string(type));
    if (std::memcmp(&b[h + 76], "SCRS", 4) != 0) return invalid(which + " has no sample header");
    const uint8_t flags = b[h + 31];
    if (flags & 0xF8) return invalid(which + " has unknown sample flags");
    const uint64_t data = (uint64_t(b[h + 13]) << 16 | Word(b, h + 14)) * 16;
    const uint64_t bytes = uint64_t(Dword(b, h + 16)) * ((flags & 4) ? 2 : 1) * ((flags & 2) ? 2 : 1);
    if (bytes != 0 && (data == 0 || data + bytes > size)) return truncated(which + "'s sample data");
  }

  for (size_t i = 0; i < patterns; ++i) {
    const size_t p = size_t(Word(b, pat_at + 2 * i)) * 16;
    if (p == 0) continue;
    const std::string which = "pattern " + std::to_string(i);
    if (p + 2 > size) return truncated(which);
    const uint16_t packed = Word(b, p);
    if (packed < 2) return invalid(which + " has a packed length of " + std::to_string(packed));
    if (p + packed > size) return truncated(which);
  }
  return true;
}

}  // namespace

const SongPlayer S3mPlayer = {"Scream Tracker 3", CheckS3m};

}  // namespace soundkit
