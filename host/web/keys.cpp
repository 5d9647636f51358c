/*
 * Turns a browser's key name into a PC make code and its E0 flag by searching a constant table
 * from the top. The table is fixed at compile time and only read, so a lookup depends on nothing
 * but its argument and calls may come in any order.
 */
#include "host/web/keys.h"

namespace host::web {

namespace {

// The table's rows are filled by position, so the order of the members here and in PcKey must
// match the way the rows are written.
struct Entry {
  // Views a string literal, which lives as long as the program, so a row owns no memory.
  std::string_view code;
  // Both halves are needed to tell keys apart: Enter and NumpadEnter share 0x1C, and only the
  // extended flag differs.
  PcKey key;
};

// KeyboardEvent.code -> set 1, in the order of the window's table. Keys a
// PC keyboard of the programs' day does not have (the Windows keys, the
// media keys...) are left out: the page does not pass them on.
constexpr Entry kKeys[] = {
    {"KeyA", {0x1E, false}}, {"KeyB", {0x30, false}}, {"KeyC", {0x2E, false}}, {"KeyD", {0x20, false}},
    {"KeyE", {0x12, false}}, {"KeyF", {0x21, false}}, {"KeyG", {0x22, false}}, {"KeyH", {0x23, false}},
    {"KeyI", {0x17, false}}, {"KeyJ", {0x24, false}}, {"KeyK", {0x25, false}}, {"KeyL", {0x26, false}},
    {"KeyM", {0x32, false}}, {"KeyN", {0x31, false}}, {"KeyO", {0x18, false}}, {"KeyP", {0x19, false}},
    {"KeyQ", {0x10, false}}, {"KeyR", {0x13, false}}, {"KeyS", {0x1F, false}}, {"KeyT", {0x14, false}},
    {"KeyU", {0x16, false}}, {"KeyV", {0x2F, false}}, {"KeyW", {0x11, false}}, {"KeyX", {0x2D, false}},
    {"KeyY", {0x15, false}}, {"KeyZ", {0x2C, false}},
    {"Digit1", {0x02, false}}, {"Digit2", {0x03, false}}, {"Digit3", {0x04, false}}, {"Digit4", {0x05, false}},
    {"Digit5", {0x06, false}}, {"Digit6", {0x07, false}}, {"Digit7", {0x08, false}}, {"Digit8", {0x09, false}},
    {"Digit9", {0x0A, false}}, {"Digit0", {0x0B, false}},
    {"F1", {0x3B, false}}, {"F2", {0x3C, false}}, {"F3", {0x3D, false}}, {"F4", {0x3E, false}},
    {"F5", {0x3F, false}}, {"F6", {0x40, false}}, {"F7", {0x41, false}}, {"F8", {0x42, false}},
    {"F9", {0x43, false}}, {"F10", {0x44, false}},
    {"Escape", {0x01, false}}, {"Minus", {0x0C, false}}, {"Equal", {0x0D, false}},
    {"Backspace", {0x0E, false}}, {"Tab", {0x0F, false}}, {"BracketLeft", {0x1A, false}},
    {"BracketRight", {0x1B, false}}, {"Enter", {0x1C, false}}, {"ControlLeft", {0x1D, false}},
    {"Semicolon", {0x27, false}}, {"Quote", {0x28, false}}, {"Backquote", {0x29, false}},
    {"ShiftLeft", {0x2A, false}}, {"Backslash", {0x2B, false}}, {"Comma", {0x33, false}},
    {"Period", {0x34, false}}, {"Slash", {0x35, false}}, {"ShiftRight", {0x36, false}},
    {"NumpadMultiply", {0x37, false}}, {"AltLeft", {0x38, false}}, {"Space", {0x39, false}},
    {"CapsLock", {0x3A, false}}, {"NumLock", {0x45, false}}, {"ScrollLock", {0x46, false}},
    {"Numpad7", {0x47, false}}, {"Numpad8", {0x48, false}}, {"Numpad9", {0x49, false}},
    {"NumpadSubtract", {0x4A, false}}, {"Numpad4", {0x4B, false}}, {"Numpad5", {0x4C, false}},
    {"Numpad6", {0x4D, false}}, {"NumpadAdd", {0x4E, false}}, {"Numpad1", {0x4F, false}},
    {"Numpad2", {0x50, false}}, {"Numpad3", {0x51, false}}, {"Numpad0", {0x52, false}},
    {"NumpadDecimal", {0x53, false}}, {"F11", {0x57, false}}, {"F12", {0x58, false}},
    {"NumpadEnter", {0x1C, true}}, {"ControlRight", {0x1D, true}}, {"NumpadDivide", {0x35, true}},
    {"AltRight", {0x38, true}}, {"Home", {0x47, true}}, {"ArrowUp", {0x48, true}},
    {"PageUp", {0x49, true}}, {"ArrowLeft", {0x4B, true}}, {"ArrowRight", {0x4D, true}},
    {"End", {0x4F, true}}, {"ArrowDown", {0x50, true}}, {"PageDown", {0x51, true}},
    {"Insert", {0x52, true}}, {"Delete", {0x53, true}},
};

}  // namespace

// The match is exact, case included: "ArrowUp" gives {0x48, true} and "Numpad8" gives {0x48,
// false}, while "arrowup" finds nothing.
PcKey pcKeyForCode(std::string_view code) {
  // No code appears twice in the table, so the order of the rows does not affect the result.
  for (const Entry& e : kKeys)
    if (e.code == code) return e.key;
  // An unknown or empty code ends here with PcKey's defaults, scan 0 and not extended. No row has
  // scan 0, so a caller can test scan alone to see whether the key was found.
  return {};
}

}  // namespace host::web
