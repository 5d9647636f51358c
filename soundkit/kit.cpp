// The kit's start-up, its device and timer, and its way out.
//
// The kit's timer. On a PC of the day the kit hooked IRQ 0: its handler
// refilled the sound card's DMA buffer with freshly mixed samples and
// chained to the BIOS handler. On this machine the module player is an
// AudioSource that the machine's mixer asks for every span of virtual time
// (sample n belongs to time n / rate), so the music is exact to the sample
// whenever and however often the interrupt comes. The kit still owns the
// timer interrupt from OpenKit to CloseKit, as a program of the day
// expects: OpenKit puts KitTimerTick into vector 8 and keeps the vector it
// found; the handler brings the output up to the moment (the refill) and
// chains to that vector on every tick. The kit leaves the PIT at the BIOS's
// rate, so the BIOS tick count, and with it the DOS time of day that the
// scenes time themselves by, runs exactly as without the kit. CloseKit (and
// the failure path) put vector 8 back. The mixing itself costs no virtual
// time: the machine's speed profile does not model the kit's mixer.
#include <cstdio>

#include "runtime/rtl.h"
#include "soundkit/internal.h"
#include "soundkit/machine_door.h"

namespace soundkit {
namespace detail {
namespace {

const std::vector<std::string> kDevices = {kSoundBlaster, kNoSound};

struct Kit {
  Settings settings;
  bool open = false;
  bool device_open = false;
  Settings device_settings;  // what the device was opened with
  pc::FarPtr saved_timer;
  pc::FarPtr own_timer;
  bool leaving = false;  // the failure path is running
};
Kit kit;

void KitTimerTick() {
  machine::Machine& m = TheMachine();
  m.flushAudio();
  pc::Regs r;
  m.callRoutine(kit.saved_timer, r, "the sound kit's timer chain");
}

// Gives back what OpenKit took, without a word: the songs, the device, the
// timer vector (only while it is still the kit's: a vector someone hooked
// on top of it cannot be unhooked safely).
void CloseQuietly() {
  StopAllSongs();
  FreeAllSongs();
  if (!kit.open) return;
  machine::Machine& m = TheMachine();
  if (kit.device_open) BlasterClose(kit.device_settings);
  kit.device_open = false;
  if (m.vector(8) == kit.own_timer) {
    pc::cli();
    m.setVector(8, kit.saved_timer);
    pc::sti();
  }
  kit.open = false;
}

// Runs on every way out of the program while the kit is open.
void KitExitProc() {
  if (kit.open) {
    Log("\"what\":\"closed-at-exit\"");
    CloseQuietly();
  }
}

[[noreturn]] void Leave(const std::string& line) {
  Log("\"what\":\"error\",\"line\":" + Json(line));
  if (!kit.leaving) {
    kit.leaving = true;
    CloseQuietly();
  }
  pc::Regs r;
  r.ax = 0x0003;
  pc::intr(0x10, r);
  // One row of the 80-column screen, however long what it quotes: a longer
  // line would run on into a second row. The log keeps it whole.
  constexpr size_t kColumns = 80;
  rtl::WriteLn(line.size() <= kColumns ? line : line.substr(0, kColumns - 3) + "...");
  rtl::Halt(0);
}

}  // namespace

const std::vector<std::string>& Devices() { return kDevices; }
bool IsNoSound(uint16_t device) { return device + 1u == kDevices.size(); }
Settings Defaults() { return Settings{}; }
Settings& Current() { return kit.settings; }
bool KitOpen() { return kit.open; }

const char* InterpolationName(Interpolation mode) {
  switch (mode) {
    case Interpolation::None: return "none";
    case Interpolation::Linear: return "linear";
    case Interpolation::Cubic: return "cubic";
    case Interpolation::EightTap: return "8-tap";
  }
  return "?";
}

std::string SettingsLog(const Settings& s) {
  return "\"device\":" + Json(Devices()[s.device]) + ",\"port\":\"" + PortName(s.port) + "\",\"irq\":" +
         std::to_string(s.irq) + ",\"dma\":" + std::to_string(s.dma) + ",\"rate_hz\":" + std::to_string(s.rate_hz) +
         ",\"bits\":" + std::to_string(s.bits) + ",\"channels\":" + std::to_string(s.channels) +
         ",\"interpolation\":" + Json(InterpolationName(s.interpolation));
}

std::string OutputModeName(const Settings& s) {
  return std::string(s.bits == 8 ? "8-bit " : "16-bit ") + (s.channels == 1 ? "mono" : "stereo");
}

void Fail(const std::string& what) { Leave("MIDAS Error: " + what); }

void Log(const std::string& fields) { TheMachine().log("\"event\":\"soundkit\"," + fields); }

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string Shown(std::string_view text, size_t max) {
  std::string s;
  for (size_t i = 0; i < text.size() && i < max; ++i) {
    unsigned char c = uint8_t(text[i]);
    s += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  }
  if (text.size() > max) s += "...";
  return s;
}

}  // namespace detail

using namespace detail;

void StartKit() {
  ResetSongs();
  kit = Kit{};
  kit.settings = Defaults();
  std::string list;
  for (const std::string& d : kDevices) {
    if (!list.empty()) list += ',';
    list += Json(d);
  }
  Log("\"what\":\"start\",\"devices\":[" + list + "]");
}

void OpenKit() {
  if (kit.open) Fail("the kit is already open");
  machine::Machine& m = TheMachine();
  const Settings& s = kit.settings;
  if (s.device >= kDevices.size()) Fail("no sound device has been chosen");
  if (!IsNoSound(s.device)) {
    const bool fixed = m.mixer.started();
    const std::string why = BlasterOpen(s);
    if (!why.empty()) Fail(why);
    kit.device_open = true;
    kit.device_settings = s;
    if (fixed) {
      // Quirk: the machine's stream was opened before the kit (another sound
      // source sounded first) and keeps its format; the kit's player still
      // renders in the chosen mode (8-bit, mono) inside it.
      const machine::AudioFormat& f = m.mixer.format();
      Log("\"what\":\"stream-format-kept\",\"rate_hz\":" + std::to_string(f.rate_hz) +
          ",\"bits\":" + std::to_string(f.bits) + ",\"channels\":" + std::to_string(f.channels));
    }
  }
  kit.own_timer = pc::codePointer(KitTimerTick);
  pc::cli();
  kit.saved_timer = m.vector(8);
  m.setVector(8, kit.own_timer);
  pc::sti();
  kit.open = true;
  rtl::AddExitProc(KitExitProc);
  Log("\"what\":\"open\"," + SettingsLog(s));
}

void CloseKit() {
  if (!kit.open) Leave("FATAL MIDAS uninitialization failure: the kit is not open");
  machine::Machine& m = TheMachine();
  StopAllSongs();
  FreeAllSongs();
  if (kit.device_open) BlasterClose(kit.device_settings);
  kit.device_open = false;
  if (m.vector(8) != kit.own_timer) {
    char where[16];
    std::snprintf(where, sizeof where, "%04X:%04X", m.vector(8).seg, m.vector(8).ofs);
    kit.open = false;  // nothing more of the kit to undo: leave vector 8 to its new owner
    Leave(std::string("FATAL MIDAS uninitialization failure: the timer interrupt was taken over (vector 8 is ") +
          where + ")");
  }
  pc::cli();
  m.setVector(8, kit.saved_timer);
  pc::sti();
  kit.open = false;
  Log("\"what\":\"close\"");
}

}  // namespace soundkit
