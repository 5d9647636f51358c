// The page's key table against the window's: every key the window passes to
// the PC (SDL's scancodes are USB usages, as KeyboardEvent.code names them)
// reaches the PC from the page as the same scan code, and the page passes
// on no key the window keeps from the PC.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "host/web/keys.h"
#include "host/window.h"
#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/pic.h"

namespace {

// KeyboardEvent.code for each SDL scancode of a PC key (the USB usage both
// stand for), with keys a PC keyboard lacks, which neither table passes on.
// Tab and F11 are left out: the window keeps them as its own keys (Tab runs
// it fast, F11 is fullscreen); the page keeps F11 and gives Tab to the PC.
struct Pair {
  const char* code;
  SDL_Scancode scancode;
};
const Pair kPairs[] = {
    {"KeyA", SDL_SCANCODE_A}, {"KeyB", SDL_SCANCODE_B}, {"KeyC", SDL_SCANCODE_C}, {"KeyD", SDL_SCANCODE_D},
    {"KeyE", SDL_SCANCODE_E}, {"KeyF", SDL_SCANCODE_F}, {"KeyG", SDL_SCANCODE_G}, {"KeyH", SDL_SCANCODE_H},
    {"KeyI", SDL_SCANCODE_I}, {"KeyJ", SDL_SCANCODE_J}, {"KeyK", SDL_SCANCODE_K}, {"KeyL", SDL_SCANCODE_L},
    {"KeyM", SDL_SCANCODE_M}, {"KeyN", SDL_SCANCODE_N}, {"KeyO", SDL_SCANCODE_O}, {"KeyP", SDL_SCANCODE_P},
    {"KeyQ", SDL_SCANCODE_Q}, {"KeyR", SDL_SCANCODE_R}, {"KeyS", SDL_SCANCODE_S}, {"KeyT", SDL_SCANCODE_T},
    {"KeyU", SDL_SCANCODE_U}, {"KeyV", SDL_SCANCODE_V}, {"KeyW", SDL_SCANCODE_W}, {"KeyX", SDL_SCANCODE_X},
    {"KeyY", SDL_SCANCODE_Y}, {"KeyZ", SDL_SCANCODE_Z}, {"Digit1", SDL_SCANCODE_1}, {"Digit2", SDL_SCANCODE_2},
    {"Digit3", SDL_SCANCODE_3}, {"Digit4", SDL_SCANCODE_4}, {"Digit5", SDL_SCANCODE_5}, {"Digit6", SDL_SCANCODE_6},
    {"Digit7", SDL_SCANCODE_7}, {"Digit8", SDL_SCANCODE_8}, {"Digit9", SDL_SCANCODE_9}, {"Digit0", SDL_SCANCODE_0},
    {"F1", SDL_SCANCODE_F1}, {"F2", SDL_SCANCODE_F2}, {"F3", SDL_SCANCODE_F3}, {"F4", SDL_SCANCODE_F4},
    {"F5", SDL_SCANCODE_F5}, {"F6", SDL_SCANCODE_F6}, {"F7", SDL_SCANCODE_F7}, {"F8", SDL_SCANCODE_F8},
    {"F9", SDL_SCANCODE_F9}, {"F10", SDL_SCANCODE_F10}, {"F12", SDL_SCANCODE_F12},
    {"Escape", SDL_SCANCODE_ESCAPE}, {"Minus", SDL_SCANCODE_MINUS}, {"Equal", SDL_SCANCODE_EQUALS},
    {"Backspace", SDL_SCANCODE_BACKSPACE}, {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET}, {"Enter", SDL_SCANCODE_RETURN},
    {"ControlLeft", SDL_SCANCODE_LCTRL}, {"Semicolon", SDL_SCANCODE_SEMICOLON}, {"Quote", SDL_SCANCODE_APOSTROPHE},
    {"Backquote", SDL_SCANCODE_GRAVE}, {"ShiftLeft", SDL_SCANCODE_LSHIFT}, {"Backslash", SDL_SCANCODE_BACKSLASH},
    {"Comma", SDL_SCANCODE_COMMA}, {"Period", SDL_SCANCODE_PERIOD}, {"Slash", SDL_SCANCODE_SLASH},
    {"ShiftRight", SDL_SCANCODE_RSHIFT}, {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
    {"AltLeft", SDL_SCANCODE_LALT}, {"Space", SDL_SCANCODE_SPACE}, {"CapsLock", SDL_SCANCODE_CAPSLOCK},
    {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR}, {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
    {"Numpad7", SDL_SCANCODE_KP_7}, {"Numpad8", SDL_SCANCODE_KP_8}, {"Numpad9", SDL_SCANCODE_KP_9},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS}, {"Numpad4", SDL_SCANCODE_KP_4}, {"Numpad5", SDL_SCANCODE_KP_5},
    {"Numpad6", SDL_SCANCODE_KP_6}, {"NumpadAdd", SDL_SCANCODE_KP_PLUS}, {"Numpad1", SDL_SCANCODE_KP_1},
    {"Numpad2", SDL_SCANCODE_KP_2}, {"Numpad3", SDL_SCANCODE_KP_3}, {"Numpad0", SDL_SCANCODE_KP_0},
    {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD}, {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
    {"ControlRight", SDL_SCANCODE_RCTRL}, {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE}, {"AltRight", SDL_SCANCODE_RALT},
    {"Home", SDL_SCANCODE_HOME}, {"ArrowUp", SDL_SCANCODE_UP}, {"PageUp", SDL_SCANCODE_PAGEUP},
    {"ArrowLeft", SDL_SCANCODE_LEFT}, {"ArrowRight", SDL_SCANCODE_RIGHT}, {"End", SDL_SCANCODE_END},
    {"ArrowDown", SDL_SCANCODE_DOWN}, {"PageDown", SDL_SCANCODE_PAGEDOWN}, {"Insert", SDL_SCANCODE_INSERT},
    {"Delete", SDL_SCANCODE_DELETE},
    // Not on the PC's keyboard: passed on by neither.
    {"MetaLeft", SDL_SCANCODE_LGUI}, {"ContextMenu", SDL_SCANCODE_APPLICATION}, {"PrintScreen", SDL_SCANCODE_PRINTSCREEN},
    {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH}, {"F13", SDL_SCANCODE_F13}, {"AudioVolumeUp", SDL_SCANCODE_VOLUMEUP},
};

TEST(PageKeys, TheSameScanCodesAsTheWindow) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  host::Window window;
  std::string error;
  ASSERT_TRUE(window.open("keys", false, 1, host::Present::kNewest, host::ScaleFilter::kNearest, host::Look::kPlain, error)) << error;
  machine::Clock clock;
  machine::Pic pic;
  machine::Keyboard keyboard(clock, pic);
  auto send = [&](SDL_Scancode s, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = s;
    SDL_PushEvent(&e);
    window.pump(&keyboard);
  };
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.code);
    const host::web::PcKey page = host::web::pcKeyForCode(p.code);
    send(p.scancode, true);
    // What the window's key left held on the PC's keyboard.
    int held = 0;
    for (int ext = 0; ext < 2; ++ext)
      for (int scan = 1; scan < 128; ++scan)
        if (keyboard.held(uint8_t(scan), ext)) {
          ++held;
          EXPECT_EQ(page.scan, scan);
          EXPECT_EQ(page.extended, ext == 1);
        }
    if (held == 0) {
      EXPECT_EQ(page.scan, 0) << "the window keeps this key from the PC";
    }
    EXPECT_LE(held, 1);
    send(p.scancode, false);
  }
}

TEST(PageKeys, UnknownCodesReachNothing) {
  for (const char* code : {"", "Enter ", "enter", "Unidentified", "KeyAA"}) EXPECT_EQ(host::web::pcKeyForCode(code).scan, 0) << code;
}

}  // namespace
