// The page's keys: a KeyboardEvent.code (the physical key, whatever the
// layout) -> PC scan code set 1, the same keys as the window's table
// (host/window.cpp: SDL's scancodes are the USB usages these codes name).
// Called by the page host for every key the page passes on, and by the
// native test that holds the two tables against each other.
#pragma once
#include <cstdint>
#include <string_view>

namespace host::web {

struct PcKey {
  uint8_t scan = 0;       // set 1 make code; 0: the PC has no such key
  bool extended = false;  // sent with the E0 prefix
};

PcKey pcKeyForCode(std::string_view code);

}  // namespace host::web
