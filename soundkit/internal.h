// The kit's parts among themselves (kit.cpp, settings.cpp, setup.cpp,
// s3m.cpp, song.cpp): the settings in force, the device table, the failure
// path and the event log. Programs use soundkit.h only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "soundkit/soundkit.h"

namespace soundkit::detail {

enum class Interpolation : uint8_t { None, Linear, Cubic, EightTap };

struct Settings {
  uint16_t device = 0;  // index into Devices(); the last entry is "No Sound"
  uint16_t port = 0x220;  // the Sound Blaster's base port
  uint8_t irq = 5;
  uint8_t dma = 1;
  uint32_t rate_hz = 44100;
  uint8_t bits = 16;     // 8 or 16
  uint8_t channels = 2;  // 1 (mono) or 2 (stereo)
  Interpolation interpolation = Interpolation::Linear;
};

constexpr uint32_t kMinRate_hz = 8000, kMaxRate_hz = 48000;
constexpr const char* kSoundBlaster = "Sound Blaster 16";
constexpr const char* kNoSound = "No Sound";

// The card's settings the kit takes (the Sound Blaster family's choices).
constexpr uint16_t kPorts[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x280};
constexpr uint8_t kIrqs[] = {2, 3, 5, 7, 10};
constexpr uint8_t kDmas[] = {0, 1, 3};

// The device table: the sound cards the kit drives, then "No Sound".
const std::vector<std::string>& Devices();
bool IsNoSound(uint16_t device);
Settings Defaults();
// The settings in force.
Settings& Current();

// Names as the screen and the settings file write them.
const char* InterpolationName(Interpolation mode);  // "none", "linear", "cubic", "8-tap"
std::string OutputModeName(const Settings& s);      // "16-bit stereo" ...
std::string PortName(uint16_t port);                 // "220" (hexadecimal, as the cards' jumpers say)

// The kit's way out (see soundkit.h): closes everything the kit holds, sets
// text mode 3, prints the line and ends the program.
[[noreturn]] void Fail(const std::string& what);

// One kit event for the machine's event log: fields after "event":"soundkit".
void Log(const std::string& fields);
// The settings as fields of a log event ("device":...,"port":"220",...).
std::string SettingsLog(const Settings& s);
// A JSON string literal.
std::string Json(std::string_view text);
// At most `max` bytes of text for a message, with anything unprintable as '?'
// and "..." where it was cut, so that a message stays one plain line.
std::string Shown(std::string_view text, size_t max = 24);

// The settings file's bytes, and the check of a file's bytes (settings.cpp).
std::vector<uint8_t> FormatSettings(const Settings& s);
bool ParseSettings(const std::vector<uint8_t>& bytes, const std::string& name, Settings& out, std::string& why);

// The Sound Blaster driver (blaster.cpp): finds and checks the card the
// settings name and starts its output; "" when it plays, else what is wrong.
// BlasterClose ends the output.
std::string BlasterOpen(const Settings& s);
void BlasterClose(const Settings& s);

// The kit's state across its parts.
bool KitOpen();
// song.cpp: silences and releases every module (the kit's close and its
// failure path); `quiet` leaves the log alone.
void StopAllSongs();
void FreeAllSongs();
void ResetSongs();

}  // namespace soundkit::detail
