// The VGA card: mode 13h (320 x 200, 256 colours, video memory at A000:0000)
// and text mode 03h (80 x 25 character/attribute words at B800:0000, 9 x 16
// character cells, 16 colours, blinking attribute bit, blinking cursor).
//
//   port 0x3C0  attribute controller: index, then data (flip-flop; a read of
//               0x3DA resets it). Registers 00-0F: palette; 10: mode control
//               (bit 3 = blink instead of bright background)
//   port 0x3C7  write: DAC read index; read: DAC state (3 = reading, 0 = writing)
//   port 0x3C8  write/read: DAC write index
//   port 0x3C9  DAC data: red, green, blue in turn, six bits each; after the
//               third component the index moves on to the next entry
//   port 0x3D4  CRTC index; port 0x3D5 CRTC data (0A/0B cursor start/end
//               line, bit 5 of 0A hides the cursor; 0C/0D start address;
//               0E/0F cursor location)
//   port 0x3DA  input status 1: bit 3 vertical retrace, bit 0 display
//               disabled (horizontal or vertical blanking)
//
// Timing (both modes): 25.175 MHz dot clock, 800 dots x 449 lines a frame,
// 70.086 Hz. A frame starts with the 2-line vertical retrace pulse (63.6 us),
// then 35 lines of back porch, 400 active lines and 12 lines of front porch.
// At the start of each retrace the card takes the frame (video memory or the
// text screen, through the DAC as it is at that moment) and hands it to the
// host.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/clock.h"
#include "machine/memory.h"

namespace machine {

enum class VideoMode : uint8_t { Text80x25 = 0x03, Graphics320x200 = 0x13 };

// One displayed frame, as the card scanned it out.
struct Frame {
  uint64_t index = 0;   // frames since power-on
  ns_t time_ns = 0;     // start of the retrace that ended it
  VideoMode mode = VideoMode::Text80x25;
  std::array<uint8_t, 768> dac{};  // six-bit components
  // Mode 13h: 64000 palette indices. Text mode: 4000 bytes of character and
  // attribute from the display start.
  std::array<uint8_t, 64000> pixels{};
  std::array<uint8_t, 16> attr_palette{};
  bool blink_attribute = true;  // attribute bit 7 blinks (else bright background)
  bool blink_phase_on = true;   // characters with the blink bit are shown now
  bool cursor_shown = false;    // cursor enabled and in the visible half of its blink
  uint8_t cursor_row = 0, cursor_col = 0;
  uint8_t cursor_start = 14, cursor_end = 15;

  // Width and height of the picture the frame shows: 320 x 200 or 720 x 400.
  int width() const { return mode == VideoMode::Graphics320x200 ? 320 : 720; }
  int height() const { return mode == VideoMode::Graphics320x200 ? 200 : 400; }
};

// Turns a frame into 8-bit RGB (each six-bit DAC component v as
// (v << 2) | (v >> 4)). Called by the hosts for shots, hashes and display.
void renderRgb(const Frame& frame, std::vector<uint8_t>& rgb);
// Whether two frames show the same picture (whatever their index and time):
// the hosts skip drawing a picture they show already.
bool samePicture(const Frame& a, const Frame& b);
inline uint8_t dacTo8(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

class Vga {
 public:
  // Dot clock / (800 x 449): 25175000 / 359200 Hz.
  static constexpr uint64_t kDotClockHz = 25175000;
  static constexpr uint64_t kDotsPerFrame = 800 * 449;
  static constexpr uint64_t kDotsRetrace = 800 * 2;

  // Called with the frame taken, or with nullptr where nobody looks at the
  // pictures (see setFrameSink).
  using FrameSink = std::function<void(const Frame*)>;

  Vga(Clock& clock, Memory& memory);

  // Power-on; starts the frame timing. Called by the machine at reset.
  void reset();
  // The host's frame consumer, called at the start of every retrace; and
  // whether a picture is wanted, asked just before: where not, the frame is
  // counted but its picture not copied out of video memory.
  void setFrameSink(FrameSink sink, std::function<bool()> wanted) {
    sink_ = std::move(sink);
    wanted_ = std::move(wanted);
  }

  // Start time of frame k (its retrace begins then).
  static ns_t frameStartNs(uint64_t k);
  static uint64_t frameAt(ns_t t);
  // Input status 1 at time t, and the first time after t when it changes.
  // Both are answered from the span of constant status found last, so a
  // polling loop costs a comparison a read.
  uint8_t inputStatus(ns_t t) const {
    if (t < status_from_ns_ || t >= status_until_ns_) lookUpStatus(t);
    return status_value_;
  }
  ns_t nextStatusChange(ns_t t) const {
    if (t < status_from_ns_ || t >= status_until_ns_) lookUpStatus(t);
    return status_until_ns_;
  }

  // The first time at or after t at which (input status 1 & mask) == want,
  // or ~0 when the status never shows that (bits it never sets). Called by
  // the machine for a program that polls the register until bits show.
  ns_t firstStatusMatch(ns_t t, uint8_t mask, uint8_t want) const;

  // Port handlers.
  uint8_t readInputStatus1() {
    attr_expect_index_ = true;
    return inputStatus(clock_.now_ns());
  }
  void writeAttribute(uint8_t value);
  uint8_t readAttribute() const { return attr_index_; }
  void writeDacReadIndex(uint8_t index);
  void writeDacWriteIndex(uint8_t index);
  uint8_t readDacWriteIndex() const { return dac_write_index_; }
  uint8_t readDacState() const { return dac_reading_ ? 3 : 0; }
  void writeDacData(uint8_t value);
  uint8_t readDacData();
  void writeCrtcIndex(uint8_t index) { crtc_index_ = index & 0x1F; }
  uint8_t readCrtcIndex() const { return crtc_index_; }
  void writeCrtcData(uint8_t value);
  uint8_t readCrtcData() const { return crtc_[crtc_index_]; }

  // Mode switch as the video BIOS performs it (the BIOS clears memory and
  // loads the palette itself).
  void setMode(VideoMode mode);
  VideoMode mode() const { return mode_; }
  void loadDac(const uint8_t* rgb, int first, int count);
  const std::array<uint8_t, 768>& dac() const { return dac_; }
  uint16_t cursorLocation() const { return uint16_t(crtc_[0x0E] << 8 | crtc_[0x0F]); }
  uint64_t framesShown() const { return frame_.index; }


 private:
  // frameAt(t) for the status register, remembering the frame last found
  // (the register is polled thousands of times a frame).
  uint64_t frameAtPolled(ns_t t) const;
  void onRetraceStart(uint64_t k);
  // Frame k into frame_: its number and time, and with `picture` what it shows.
  void capture(uint64_t k, bool picture);

  Clock& clock_;
  Memory& mem_;
  FrameSink sink_;
  std::function<bool()> wanted_;
  VideoMode mode_ = VideoMode::Text80x25;
  std::array<uint8_t, 768> dac_{};
  uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
  uint8_t dac_write_component_ = 0, dac_read_component_ = 0;
  bool dac_reading_ = false;
  std::array<uint8_t, 32> crtc_{};
  uint8_t crtc_index_ = 0;
  std::array<uint8_t, 21> attr_{};
  uint8_t attr_index_ = 0;
  bool attr_expect_index_ = true;
  Frame frame_;
  mutable uint64_t polled_k_ = 0;
  mutable ns_t polled_start_ns_ = 0, polled_end_ns_ = 0;
  // The span [status_from_ns_, status_until_ns_) over which input status 1
  // is known to hold status_value_ (what the last lookup found).
  mutable ns_t status_from_ns_ = 1, status_until_ns_ = 0;
  mutable uint8_t status_value_ = 0;
  void lookUpStatus(ns_t t) const;
  // Input status 1 at t, and the first time after t it may change (worked
  // out from the dot position).
  uint8_t statusAt(ns_t t) const;
  ns_t changeAfter(ns_t t) const;
};

}  // namespace machine
