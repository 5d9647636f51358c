/*
 * Turns the machine's virtual time into video timing, keeps the card's registers, and once a frame
 * takes a picture that can be rendered to RGB. After reset() a chain of clock events runs: each
 * retrace captures the registers and video memory into frame_, hands it to the sink and schedules
 * the next. Status reads use no events; they are worked out from the dot position at the time
 * asked for and cached as a span. Port writes change only register state, so they show in the next
 * captured frame. renderRgb() and samePicture() work on a Frame alone.
 */
#include "machine/vga.h"

#include <algorithm>
#include <cstring>

#include "machine/romdata.h"

namespace machine {

namespace {
constexpr uint64_t kLinesBackPorchEnd = 2 + 35;          // blank until this line
constexpr uint64_t kLinesActiveEnd = kLinesBackPorchEnd + 400;
constexpr uint64_t kDotsPerLine = 800;
constexpr uint64_t kActiveDots = 640;
}  // namespace

Vga::Vga(Clock& clock, Memory& memory) : clock_(clock), mem_(memory) {}

// The dot clock is 25.175 MHz = 1007/40000 dots per nanosecond, so dot and
// frame positions are exact in 64-bit integers for years of virtual time.
constexpr uint64_t kDotsPerNsNum = 1007, kDotsPerNsDen = 40000;
// Ties the fraction to the header's dot clock: 1007 * 10^9 equals 25175000 * 40000, so changing
// one alone stops the build.
static_assert(kDotsPerNsNum * kNsPerSecond == Vga::kDotClockHz * kDotsPerNsDen);

// Dots since power-on at time t (rounded down).
inline uint64_t dotsAt(ns_t t) { return t * kDotsPerNsNum / kDotsPerNsDen; }
// The first nanosecond at or after dot n.
inline ns_t nsAtDot(uint64_t n) { return (n * kDotsPerNsDen + kDotsPerNsNum - 1) / kDotsPerNsNum; }

// Rounded up, so that dotsAt() of the result gives the frame's first dot and not the one before.
// Frame 1 is dot 359200, at 14268123.1 ns, and so starts at 14268124.
ns_t Vga::frameStartNs(uint64_t k) { return nsAtDot(k * kDotsPerFrame); }

uint64_t Vga::frameAt(ns_t t) {
  // The division gives the frame; the loops hold it to frameStartNs(k) <= t < frameStartNs(k + 1)
  // whatever the rounding.
  uint64_t k = dotsAt(t) / kDotsPerFrame;
  while (frameStartNs(k + 1) <= t) ++k;
  while (k > 0 && frameStartNs(k) > t) --k;
  return k;
}

void Vga::reset() {
  std::memcpy(dac_.data(), kMode13Palette, 768);  // replaced by the BIOS's mode set
  static const uint8_t attr_default[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  std::copy(attr_default, attr_default + 16, attr_.begin());
  attr_[0x10] = 0x0C;  // text, blink enabled
  crtc_.fill(0);
  crtc_[0x0A] = 13;
  crtc_[0x0B] = 14;
  frame_ = Frame{};
  // The next frame, never the current one: from time 0 the first capture is frame 1.
  uint64_t next = frameAt(clock_.now_ns()) + 1;
  clock_.schedule(frameStartNs(next), [this, next](ns_t) { onRetraceStart(next); });
}

// Each start time is computed from the frame number, not added to the last one, so rounding does
// not build up. The sink gets a pointer to frame_, which the next retrace overwrites; with no
// wanted_ callback the picture is always taken.
void Vga::onRetraceStart(uint64_t k) {
  const bool picture = !wanted_ || wanted_();
  capture(k, picture);
  if (sink_) sink_(picture ? &frame_ : nullptr);
  clock_.schedule(frameStartNs(k + 1), [this, k](ns_t) { onRetraceStart(k + 1); });
}

void Vga::capture(uint64_t k, bool picture) {
  Frame& f = frame_;
  f.index = k;
  f.time_ns = frameStartNs(k);
  // The remaining fields keep the last picture taken, while index still moves on for
  // framesShown().
  if (!picture) return;  // counted only
  f.mode = mode_;
  f.dac = dac_;
  for (int i = 0; i < 16; ++i) f.attr_palette[i] = attr_[i] & 0x3F;
  f.blink_attribute = attr_[0x10] & 0x08;
  // Characters blink with a 32-frame cycle, the cursor with a 16-frame one.
  f.blink_phase_on = (k / 16) % 2 == 0;
  if (mode_ == VideoMode::Graphics320x200) {
    std::memcpy(f.pixels.data(), mem_.data() + 0xA0000, 64000);
    f.cursor_shown = false;
  } else {
    // The start address counts character cells of two bytes, hence the doubling; the mask below
    // wraps the fetch within the 32 KB from B8000.
    uint32_t start = (uint32_t(crtc_[0x0C]) << 8 | crtc_[0x0D]) * 2;
    for (int i = 0; i < 4000; ++i) f.pixels[i] = mem_.raw(0xB8000 + ((start + i) & 0x7FFF));
    // Relative to the display start: start 80 and cursor 165 give 85, row 1, column 5. A cursor
    // before the start wraps to a large number and fails the loc < 2000 test.
    uint16_t loc = uint16_t(cursorLocation() - (start / 2));
    f.cursor_row = uint8_t(loc / 80);
    f.cursor_col = uint8_t(loc % 80);
    f.cursor_start = crtc_[0x0A] & 0x1F;
    f.cursor_end = crtc_[0x0B] & 0x1F;
    bool enabled = !(crtc_[0x0A] & 0x20) && loc < 2000;
    f.cursor_shown = enabled && (k / 8) % 2 == 0;
  }
}

uint64_t Vga::frameAtPolled(ns_t t) const {
  // The span starts out empty (0 to 0), so the first call looks the frame up.
  if (t < polled_start_ns_ || t >= polled_end_ns_) {
    polled_k_ = frameAt(t);
    polled_start_ns_ = frameStartNs(polled_k_);
    polled_end_ns_ = frameStartNs(polled_k_ + 1);
  }
  return polled_k_;
}

void Vga::lookUpStatus(ns_t t) const {
  status_value_ = statusAt(t);
  status_until_ns_ = changeAfter(t);
  // The span begins at t, not at the real start of this status, so an earlier time is looked up
  // again.
  status_from_ns_ = t;
}

uint8_t Vga::statusAt(ns_t t) const {
  uint64_t k = frameAtPolled(t);
  uint64_t dot = dotsAt(t) - k * kDotsPerFrame;
  if (dot >= kDotsPerFrame) dot = kDotsPerFrame - 1;
  uint64_t line = dot / kDotsPerLine, x = dot % kDotsPerLine;
  uint8_t v = 0;
  // These lines lie in vertical blanking too, so the pulse reads 0x09.
  if (line < 2) v |= 0x08;
  bool vblank = line < kLinesBackPorchEnd || line >= kLinesActiveEnd;
  if (vblank || x >= kActiveDots) v |= 0x01;
  return v;
}

ns_t Vga::changeAfter(ns_t t) const {
  // Status changes at line boundaries and at the end of a line's active part;
  // step to the next such dot position.
  uint64_t k = frameAtPolled(t);
  uint64_t dot = dotsAt(t) - k * kDotsPerFrame;
  uint64_t line = dot / kDotsPerLine, x = dot % kDotsPerLine;
  uint64_t next_dot;
  bool vblank = line < kLinesBackPorchEnd || line >= kLinesActiveEnd;
  if (line < 2) {
    next_dot = 2 * kDotsPerLine;  // end of the retrace pulse
  } else if (vblank) {
    next_dot = line < kLinesActiveEnd ? kLinesBackPorchEnd * kDotsPerLine + 0 : kDotsPerFrame;
    if (line < kLinesActiveEnd) next_dot = kLinesBackPorchEnd * kDotsPerLine;
  } else {
    next_dot = x < kActiveDots ? line * kDotsPerLine + kActiveDots : (line + 1) * kDotsPerLine;
  }
  return nsAtDot(k * kDotsPerFrame + next_dot);
}

ns_t Vga::firstStatusMatch(ns_t t, uint8_t mask, uint8_t want) const {
  constexpr uint8_t kBits = 0x09;  // retrace and display disabled; the rest read 0
  // A bit that reads 0 is wanted as 1, so no time can match.
  if (want & mask & ~kBits) return ~ns_t(0);
  mask &= kBits;
  want &= mask;
  for (;;) {
    if ((inputStatus(t) & mask) == want) return t;
    // A time inside the pulse has been returned above. Stepping by status changes would instead
    // stop twice on each active line.
    if (mask == 0x08 && want == 0x08) {
      // Only the retrace asked for: the next one starts the next frame.
      t = frameStartNs(frameAtPolled(t) + 1);
    } else {
      t = nextStatusChange(t);
    }
  }
}

void Vga::writeAttribute(uint8_t value) {
  if (attr_expect_index_) {
    attr_index_ = value & 0x3F;
  } else {
    // Bit 5 of the index is kept for reading back but selects no register. Numbers from 21 to 31
    // are dropped, yet still use up the data turn.
    uint8_t reg = attr_index_ & 0x1F;
    if (reg < attr_.size()) attr_[reg] = value;
  }
  attr_expect_index_ = !attr_expect_index_;
}

// Reading and writing have separate indices and component counts, so starting one leaves the
// other's position alone.
void Vga::writeDacReadIndex(uint8_t index) {
  dac_read_index_ = index;
  dac_read_component_ = 0;
  dac_reading_ = true;
}

void Vga::writeDacWriteIndex(uint8_t index) {
  dac_write_index_ = index;
  dac_write_component_ = 0;
  dac_reading_ = false;
}

void Vga::writeDacData(uint8_t value) {
  // Quirk: the DAC keeps the low six bits of what it is given.
  dac_[dac_write_index_ * 3 + dac_write_component_] = value & 0x3F;
  if (++dac_write_component_ == 3) {
    dac_write_component_ = 0;
    ++dac_write_index_;  // wraps from 255 to 0
  }
}

uint8_t Vga::readDacData() {
  uint8_t v = dac_[dac_read_index_ * 3 + dac_read_component_];
  if (++dac_read_component_ == 3) {
    dac_read_component_ = 0;
    ++dac_read_index_;
  }
  return v;
}

void Vga::writeCrtcData(uint8_t value) { crtc_[crtc_index_] = value; }

void Vga::setMode(VideoMode mode) {
  mode_ = mode;
  crtc_[0x0C] = crtc_[0x0D] = 0;
  crtc_[0x0E] = crtc_[0x0F] = 0;
  // Bit 3 is what capture() reads as blink: set in 0x0C, clear in 0x41.
  attr_[0x10] = mode == VideoMode::Text80x25 ? 0x0C : 0x41;
}

// Takes count * 3 bytes from rgb. Entries wrap: first 250 with count 10 fills 250-255, then 0-3.
void Vga::loadDac(const uint8_t* rgb, int first, int count) {
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) dac_[((first + i) & 0xFF) * 3 + c] = rgb[i * 3 + c] & 0x3F;
}

bool samePicture(const Frame& a, const Frame& b) {
  if (a.mode != b.mode || a.dac != b.dac) return false;
  if (a.mode == VideoMode::Graphics320x200) return a.pixels == b.pixels;
  // Text uses only the first 4000 bytes; those after may be left from an earlier graphics frame
  // and must not count.
  return std::equal(a.pixels.begin(), a.pixels.begin() + 4000, b.pixels.begin()) &&
         a.attr_palette == b.attr_palette && a.blink_attribute == b.blink_attribute &&
         a.blink_phase_on == b.blink_phase_on && a.cursor_shown == b.cursor_shown && a.cursor_row == b.cursor_row &&
         a.cursor_col == b.cursor_col && a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end;
}

void renderRgb(const Frame& f, std::vector<uint8_t>& rgb) {
  const int w = f.width(), h = f.height();
  rgb.resize(size_t(w) * h * 3);
  uint8_t lut[256][3];
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) lut[i][c] = dacTo8(f.dac[i * 3 + c]);
  if (f.mode == VideoMode::Graphics320x200) {
    // Four bytes a pixel (R, G, B and a spare the next pixel overwrites),
    // the last pixel three.
    uint32_t lut4[256];
    for (int i = 0; i < 256; ++i) std::memcpy(&lut4[i], lut[i], 3), reinterpret_cast<uint8_t*>(&lut4[i])[3] = 0;
    uint8_t* out = rgb.data();
    // Stops one pixel short because a fourth byte for the last pixel would land past the buffer's
    // 192000 bytes.
    for (int i = 0; i < 63999; ++i) std::memcpy(out + i * 3, &lut4[f.pixels[i]], 4);
    std::memcpy(out + 63999 * 3, lut[f.pixels[63999]], 3);
    return;
  }
  uint8_t* out = rgb.data();
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      uint8_t ch = f.pixels[(row * 80 + col) * 2];
      uint8_t attr = f.pixels[(row * 80 + col) * 2 + 1];
      uint8_t fg = attr & 0x0F;
      // With blinking on, bit 7 is no colour bit: attribute 0x9E is colour 14 on a blinking 1,
      // otherwise 14 on 9.
      uint8_t bg = f.blink_attribute ? (attr >> 4) & 7 : attr >> 4;
      bool hidden = f.blink_attribute && (attr & 0x80) && !f.blink_phase_on;
      // Two lookups: the attribute palette turns the 4-bit colour into a DAC entry, and lut gives
      // its RGB.
      const uint8_t* fgc = lut[f.attr_palette[fg]];
      const uint8_t* bgc = lut[f.attr_palette[bg]];
      bool line_char = ch >= 0xC0 && ch <= 0xDF;  // ninth column repeats the eighth
      bool cursor_here = f.cursor_shown && row == f.cursor_row && col == f.cursor_col;
      for (int y = 0; y < 16; ++y) {
        uint8_t bits = hidden ? 0 : kVgaFont8x16[ch * 16 + y];
        // Nine bits, the leftmost pixel in bit 8. Font row 0xFF becomes 0x1FF for character 0xC4
        // but 0x1FE for a letter, leaving a gap.
        uint16_t row_bits = uint16_t(bits << 1) | ((line_char && (bits & 1)) ? 1 : 0);
        // Done after the blink test, so the cursor shows over a hidden character; a start line
        // below the end line draws none.
        if (cursor_here && y >= f.cursor_start && y <= f.cursor_end) row_bits = 0x1FF;
        uint8_t* p = out + ((size_t(row) * 16 + y) * 720 + col * 9) * 3;
        for (int x = 0; x < 9; ++x) std::memcpy(p + x * 3, (row_bits & (0x100 >> x)) ? fgc : bgc, 3);
      }
    }
  }
}

}  // namespace machine
