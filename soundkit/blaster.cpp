// The kit's Sound Blaster driver: finds the card at the port the settings
// name, checks that the card is set to the settings' interrupt and DMA
// channel, and starts and ends its output, all through the card's ports as
// a driver of the day did.
//
//   found      DSP reset (1, then 0 to base+6), then 0xAA in the read buffer
//              within 100 polls of base+0xE; DSP version (command 0xE1)
//   checked    the SB16 mixer's interrupt setup (0x80) and DMA setup (0x81)
//              registers against the settings
//   started    output rate (0x41 hi lo), speaker on (0xD1), an auto-
//              initialised transfer: 16-bit 0xB6 (signed) or 8-bit 0xC6
//              (unsigned), stereo or mono in the mode byte, a block of
//              1/50 s
//   ended      end of the auto-initialised transfer (0xD9 / 0xDA), speaker
//              off (0xD3)
#include <cstdio>
#include <iterator>

#include "soundkit/internal.h"

namespace soundkit {
namespace detail {
namespace {

constexpr int kPolls = 100;       // reads of a status port before giving up
constexpr uint8_t kReady = 0xAA;  // what a DSP answers after its reset

uint16_t base = 0x220;

uint8_t In(uint16_t offset) { return pc::in(uint16_t(base + offset)); }
void Out(uint16_t offset, uint8_t value) { pc::out(uint16_t(base + offset), value); }

void DspWrite(uint8_t value) {
  for (int i = 0; i < kPolls && (In(0xC) & 0x80); ++i) {
  }
  Out(0xC, value);
}

bool DspRead(uint8_t& value) {
  for (int i = 0; i < kPolls; ++i)
    if (In(0xE) & 0x80) {
      value = In(0xA);
      return true;
    }
  return false;
}

bool DspReset() {
  Out(0x6, 1);
  for (int i = 0; i < 3; ++i) In(0x6);  // the 3 microseconds the DSP needs
  Out(0x6, 0);
  for (int i = 0; i < kPolls; ++i) {
    uint8_t v = 0;
    if (DspRead(v) && v == kReady) return true;
  }
  return false;
}

uint8_t MixerRead(uint8_t reg) {
  Out(0x4, reg);
  return In(0x5);
}

uint8_t IrqBit(uint8_t irq) {
  switch (irq) {
    case 2: return 0x01;
    case 5: return 0x02;
    case 7: return 0x04;
    case 10: return 0x08;
    default: return 0x00;
  }
}

// What the card's setup register says, for the message.
std::string SetTo(uint8_t bits, const uint8_t* choices, size_t n, uint8_t (*bit)(uint8_t)) {
  for (size_t i = 0; i < n; ++i)
    if (bits & bit(choices[i])) return std::to_string(choices[i]);
  return "none";
}

uint8_t DmaBit(uint8_t dma) { return uint8_t(1u << dma); }

}  // namespace

std::string PortName(uint16_t port) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%X", port);
  return buf;
}

std::string BlasterOpen(const Settings& s) {
  base = s.port;
  const std::string at = "the Sound Blaster at port " + PortName(s.port) + "h";
  if (!DspReset()) return "no Sound Blaster answers at port " + PortName(s.port) + "h";
  uint8_t major = 0, minor = 0;
  DspWrite(0xE1);
  if (!DspRead(major) || !DspRead(minor)) return at + " does not tell its DSP version";
  if (major < 4) {
    char version[16];
    std::snprintf(version, sizeof version, "%u.%02u", major, minor);
    return at + " has DSP version " + version + "; this kit needs a Sound Blaster 16 (DSP 4.00 or later)";
  }
  const uint8_t irqs = MixerRead(0x80), dmas = MixerRead(0x81);
  if (!(irqs & IrqBit(s.irq)))
    return at + " uses interrupt " + SetTo(irqs, kIrqs, std::size(kIrqs), IrqBit) + ", not " +
           std::to_string(s.irq);
  if (!(dmas & DmaBit(s.dma)))
    return at + " uses DMA channel " + SetTo(dmas, kDmas, std::size(kDmas), DmaBit) + ", not " +
           std::to_string(s.dma);

  DspWrite(0x41);
  DspWrite(uint8_t(s.rate_hz >> 8));
  DspWrite(uint8_t(s.rate_hz));
  DspWrite(0xD1);
  const bool stereo = s.channels == 2;
  const uint32_t block = s.rate_hz / 50 * s.channels - 1;
  if (s.bits == 16) {
    DspWrite(0xB6);
    DspWrite(uint8_t(0x10 | (stereo ? 0x20 : 0x00)));
  } else {
    DspWrite(0xC6);
    DspWrite(uint8_t(stereo ? 0x20 : 0x00));
  }
  DspWrite(uint8_t(block));
  DspWrite(uint8_t(block >> 8));
  return {};
}

void BlasterClose(const Settings& s) {
  base = s.port;
  DspWrite(s.bits == 16 ? 0xD9 : 0xDA);
  DspWrite(0xD3);
}

}  // namespace detail
}  // namespace soundkit
