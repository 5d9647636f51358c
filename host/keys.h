// The PC's keys, one table for every host: the --keys script's names
// (host/options.h), SDL's scancodes (the window, host/window.h) and the
// browser's KeyboardEvent.code (the page, host/web/page_host.cpp) map to
// the PC keyboard's scan codes (set 1) through it, and through nothing else.
//
// SDL's scancodes are the USB HID keyboard usages, and KeyboardEvent.code
// names the same physical keys, so one row holds a key for all three: a
// key on a layout other than US is the key in the same place.
//
// KeyFeed passes the keys a person presses (in the window or the page) on
// to the PC.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "machine/clock.h"
#include "machine/keyboard.h"

namespace host {

struct PcKey {
  std::string_view name;   // the key script's name: "esc", "a", "f1", "up"
  std::string_view alias;  // a second name the script takes ("escape"), or ""
  uint16_t usage;          // USB HID usage, which is SDL's scancode
  std::string_view code;   // KeyboardEvent.code: "Escape", "KeyA"
  uint8_t scan;            // set 1 make code
  bool extended;           // sent with the E0 prefix
};

// Every key of the PC's 102-key keyboard that the hosts pass on, in the
// order of the scan codes. Keys the keyboards of the programs' day do not
// have (the Windows keys, the media keys) are not in it: no host passes
// them on. The hosts' own keys (F11, Pause, the window's Tab) are in it all
// the same: each host takes those before it looks here.
std::span<const PcKey> pcKeys();

// The key a script names (either of its names, in any case), a scancode or
// a KeyboardEvent.code stands for; nullptr for none. Called by the key
// script's parser, the window and the page for every key.
const PcKey* keyByName(std::string_view name);
const PcKey* keyByUsage(int usage);
const PcKey* keyByCode(std::string_view code);
// The names for an error line: "a-z 0-9 f1-f12 kp0-kp9" and every other
// name, in alphabetical order.
std::string keyNameList();

// Keys a person presses, on their way to the PC's keyboard. A key let go is
// held at least kLeastHoldNs of virtual time: a press and its release that
// reach the host in the same turn (a quick tap, a tap on a touch screen)
// would otherwise fall on one instant, and a program that looks at what is
// held down (Esc held ends every scene) would never see it. Made by a
// front-end once the machine is built, on its clock and keyboard; fed
// between two syncs.
class KeyFeed {
 public:
  static constexpr machine::ns_t kLeastHoldNs = 40'000'000;

  KeyFeed(machine::Clock& clock, machine::Keyboard& keyboard) : clock_(clock), keyboard_(keyboard) {}
  KeyFeed(const KeyFeed&) = delete;
  KeyFeed& operator=(const KeyFeed&) = delete;

  void press(const PcKey& key);
  void release(const PcKey& key);

 private:
  static int slot(const PcKey& key) { return key.scan | (key.extended ? 0x80 : 0); }

  machine::Clock& clock_;
  machine::Keyboard& keyboard_;
  machine::ns_t pressed_at_[256] = {};
  uint32_t presses_[256] = {};
};

}  // namespace host
