/*
 * Looks up keys by script name, USB usage or browser code in one constant table, and passes a
 * person's presses and releases on to the PC's keyboard. The lookups walk the table from the top
 * and return the first match as a pointer into it, which stays good for the whole run, or nullptr.
 * KeyFeed remembers for each key when it was last pressed and how often; a release that comes too
 * soon is put on the machine's clock and uses that count to tell whether it still applies.
 */
#include "host/keys.h"

#include <algorithm>
#include <cctype>
#include <vector>


namespace host {

namespace {

// name, alias, USB usage (SDL scancode), KeyboardEvent.code, set 1, E0.
constexpr PcKey kKeys[] = {
    {"esc", "escape", 41, "Escape", 0x01, false},
    {"1", "", 30, "Digit1", 0x02, false},
    {"2", "", 31, "Digit2", 0x03, false},
    {"3", "", 32, "Digit3", 0x04, false},
    {"4", "", 33, "Digit4", 0x05, false},
    {"5", "", 34, "Digit5", 0x06, false},
    {"6", "", 35, "Digit6", 0x07, false},
    {"7", "", 36, "Digit7", 0x08, false},
    {"8", "", 37, "Digit8", 0x09, false},
    {"9", "", 38, "Digit9", 0x0A, false},
    {"0", "", 39, "Digit0", 0x0B, false},
    {"minus", "", 45, "Minus", 0x0C, false},
    {"equals", "", 46, "Equal", 0x0D, false},
    {"backspace", "", 42, "Backspace", 0x0E, false},
    {"tab", "", 43, "Tab", 0x0F, false},
    {"q", "", 20, "KeyQ", 0x10, false},
    {"w", "", 26, "KeyW", 0x11, false},
    {"e", "", 8, "KeyE", 0x12, false},
    {"r", "", 21, "KeyR", 0x13, false},
    {"t", "", 23, "KeyT", 0x14, false},
    {"y", "", 28, "KeyY", 0x15, false},
    {"u", "", 24, "KeyU", 0x16, false},
    {"i", "", 12, "KeyI", 0x17, false},
    {"o", "", 18, "KeyO", 0x18, false},
    {"p", "", 19, "KeyP", 0x19, false},
    {"lbracket", "", 47, "BracketLeft", 0x1A, false},
    {"rbracket", "", 48, "BracketRight", 0x1B, false},
    {"enter", "return", 40, "Enter", 0x1C, false},
    {"ctrl", "", 224, "ControlLeft", 0x1D, false},
    {"a", "", 4, "KeyA", 0x1E, false},
    {"s", "", 22, "KeyS", 0x1F, false},
    {"d", "", 7, "KeyD", 0x20, false},
    {"f", "", 9, "KeyF", 0x21, false},
    {"g", "", 10, "KeyG", 0x22, false},
    {"h", "", 11, "KeyH", 0x23, false},
    {"j", "", 13, "KeyJ", 0x24, false},
    {"k", "", 14, "KeyK", 0x25, false},
    {"l", "", 15, "KeyL", 0x26, false},
    {"semicolon", "", 51, "Semicolon", 0x27, false},
    {"quote", "", 52, "Quote", 0x28, false},
    {"backquote", "", 53, "Backquote", 0x29, false},
    {"lshift", "shift", 225, "ShiftLeft", 0x2A, false},
    {"backslash", "", 49, "Backslash", 0x2B, false},
    {"z", "", 29, "KeyZ", 0x2C, false},
    {"x", "", 27, "KeyX", 0x2D, false},
    {"c", "", 6, "KeyC", 0x2E, false},
    {"v", "", 25, "KeyV", 0x2F, false},
    {"b", "", 5, "KeyB", 0x30, false},
    {"n", "", 17, "KeyN", 0x31, false},
    {"m", "", 16, "KeyM", 0x32, false},
    {"comma", "", 54, "Comma", 0x33, false},
    {"period", "", 55, "Period", 0x34, false},
    {"slash", "", 56, "Slash", 0x35, false},
    {"rshift", "", 229, "ShiftRight", 0x36, false},
    {"kpmultiply", "", 85, "NumpadMultiply", 0x37, false},
    {"alt", "", 226, "AltLeft", 0x38, false},
    {"space", "", 44, "Space", 0x39, false},
    {"capslock", "", 57, "CapsLock", 0x3A, false},
    {"f1", "", 58, "F1", 0x3B, false},
    {"f2", "", 59, "F2", 0x3C, false},
    {"f3", "", 60, "F3", 0x3D, false},
    {"f4", "", 61, "F4", 0x3E, false},
    {"f5", "", 62, "F5", 0x3F, false},
    {"f6", "", 63, "F6", 0x40, false},
    {"f7", "", 64, "F7", 0x41, false},
    {"f8", "", 65, "F8", 0x42, false},
    {"f9", "", 66, "F9", 0x43, false},
    {"f10", "", 67, "F10", 0x44, false},
    {"numlock", "", 83, "NumLock", 0x45, false},
    {"scrolllock", "", 71, "ScrollLock", 0x46, false},
    {"kp7", "", 95, "Numpad7", 0x47, false},
    {"kp8", "", 96, "Numpad8", 0x48, false},
    {"kp9", "", 97, "Numpad9", 0x49, false},
    {"kpminus", "", 86, "NumpadSubtract", 0x4A, false},
    {"kp4", "", 92, "Numpad4", 0x4B, false},
    {"kp5", "", 93, "Numpad5", 0x4C, false},
    {"kp6", "", 94, "Numpad6", 0x4D, false},
    {"kpplus", "", 87, "NumpadAdd", 0x4E, false},
    {"kp1", "", 89, "Numpad1", 0x4F, false},
    {"kp2", "", 90, "Numpad2", 0x50, false},
    {"kp3", "", 91, "Numpad3", 0x51, false},
    {"kp0", "", 98, "Numpad0", 0x52, false},
    {"kpperiod", "", 99, "NumpadDecimal", 0x53, false},
    {"f11", "", 68, "F11", 0x57, false},
    {"f12", "", 69, "F12", 0x58, false},
    {"kpenter", "", 88, "NumpadEnter", 0x1C, true},
    {"rctrl", "", 228, "ControlRight", 0x1D, true},
    {"kpdivide", "", 84, "NumpadDivide", 0x35, true},
    {"ralt", "", 230, "AltRight", 0x38, true},
    {"home", "", 74, "Home", 0x47, true},
    {"up", "", 82, "ArrowUp", 0x48, true},
    {"pgup", "", 75, "PageUp", 0x49, true},
    {"left", "", 80, "ArrowLeft", 0x4B, true},
    {"right", "", 79, "ArrowRight", 0x4D, true},
    {"end", "", 77, "End", 0x4F, true},
    {"down", "", 81, "ArrowDown", 0x50, true},
    {"pgdn", "", 78, "PageDown", 0x51, true},
    {"insert", "", 73, "Insert", 0x52, true},
    {"delete", "", 76, "Delete", 0x53, true},
};

// An empty text is not a number, though all_of alone would say yes to it.
bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::span<const PcKey> pcKeys() { return kKeys; }

// The name is put in lower case before the walk, as the table's names are, so "ESC" and "Escape"
// both give the first row.
const PcKey* keyByName(std::string_view name) {
  std::string lower;
  // tolower is defined only for unsigned char values and EOF; a byte above 0x7F could be negative
  // as a plain char, hence the cast.
  for (char c : name) lower += char(std::tolower(uint8_t(c)));
  // An alias of "" means there is none and must not be compared: an empty name, as from the script
  // "0.5:", would otherwise match the row of "1".
  for (const PcKey& k : kKeys)
    if (k.name == lower || (!k.alias.empty() && k.alias == lower)) return &k;
  return nullptr;
}

const PcKey* keyByUsage(int usage) {
  for (const PcKey& k : kKeys)
    if (k.usage == usage) return &k;
  return nullptr;
}

// Compared as it stands, case and all: "KeyA" is found, "keya" is not.
const PcKey* keyByCode(std::string_view code) {
  for (const PcKey& k : kKeys)
    if (k.code == code) return &k;
  return nullptr;
}

std::string keyNameList() {
  std::vector<std::string_view> others;
  // The runs of letters, digits, function and keypad keys go as ranges.
  auto in_range = [](std::string_view n) {
    // "f10" and "kp7" are left to the ranges, as is each one-character name; "kpenter" fails the
    // length test and is listed by itself.
    return n.size() == 1 || (n.size() >= 2 && n[0] == 'f' && isDigits(n.substr(1))) ||
           (n.size() == 3 && n.substr(0, 2) == "kp" && isDigits(n.substr(2)));
  };
  for (const PcKey& k : kKeys)
    for (std::string_view n : {k.name, k.alias})
      if (!n.empty() && !in_range(n)) others.push_back(n);
  std::sort(others.begin(), others.end());
  std::string list = "a-z 0-9 f1-f12 kp0-kp9";
  for (std::string_view n : others) list.append(" ").append(n);
  return list;
}

void KeyFeed::press(const PcKey& key) {
  // An extended key has bit 7 set in its slot, which no scan code in the table uses: Enter has
  // slot 0x1C, the keypad's Enter 0x9C, so each keeps its own time and count.
  const int s = slot(key);
  pressed_at_[s] = clock_.now_ns();
  // The new count makes void a release of this key that is still waiting on the clock.
  ++presses_[s];
  keyboard_.press(key.scan, key.extended);
}

// Pressed at 100 ms and let go at 110, a key is released to the PC at 140 ms; let go at 140 or
// later, it is released at once. The scheduled call holds this feed's address, so the feed must
// outlive the calls still on the clock.
void KeyFeed::release(const PcKey& key) {
  const int s = slot(key);
  const machine::ns_t now = clock_.now_ns();
  if (now >= pressed_at_[s] + kLeastHoldNs) {
    keyboard_.release(key.scan, key.extended);
    return;
  }
  // Let go later, unless the key is pressed again by then.
  clock_.schedule(pressed_at_[s] + kLeastHoldNs,
                    [this, scan = key.scan, extended = key.extended, s, press = presses_[s]](machine::ns_t) {
                      // Pressed at 0 ms, let go at 10 and pressed again at 30, the key has count 2
                      // when the call made with count 1 comes at 40, so it stays down until its
                      // second release.
                      if (presses_[s] == press) keyboard_.release(scan, extended);
                    });
}

}  // namespace host
