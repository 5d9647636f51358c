// The one key table: every row a real key of SDL's and the browser's (the
// same USB usage), no two rows for one name, scancode, code or PC key, the
// lookups finding each row by every one of its names, and the PC reading
// each key that types a character as that character.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>

#include "common/program_test.h"
#include "host/keys.h"
#include "runtime/pc.h"

namespace {

class KeyTable : public testing_pc::ProgramTest {};

TEST_F(KeyTable, EveryRowIsOneKeyUnderEachOfItsNames) {
  std::set<std::string> names, codes;
  std::set<int> usages;
  std::set<std::pair<int, bool>> scans;
  for (const host::PcKey& k : host::pcKeys()) {
    SCOPED_TRACE(std::string(k.name));
    for (std::string_view n : {k.name, k.alias}) {
      if (n.empty()) continue;
      EXPECT_TRUE(names.insert(std::string(n)).second) << "a second key named " << n;
      EXPECT_EQ(host::keyByName(n), &k);
      std::string upper(n);
      for (char& c : upper) c = char(std::toupper(uint8_t(c)));
      EXPECT_EQ(host::keyByName(upper), &k) << "names are read in any case";
    }
    EXPECT_TRUE(usages.insert(k.usage).second) << "a second key for usage " << k.usage;
    EXPECT_TRUE(codes.insert(std::string(k.code)).second) << "a second key for " << k.code;
    EXPECT_TRUE(scans.insert({k.scan, k.extended}).second) << "a second key for scan code " << int(k.scan);
    EXPECT_EQ(host::keyByUsage(k.usage), &k);
    EXPECT_EQ(host::keyByCode(k.code), &k);
    // The usage is SDL's scancode of a key SDL knows.
    EXPECT_STRNE(SDL_GetScancodeName(SDL_Scancode(k.usage)), "");
    EXPECT_GT(k.scan, 0);
    EXPECT_LT(k.scan, 0x80) << "a make code";
  }
}

// The keys that come in runs: the name, the usage, the code and the scan
// code all step together, so a row typed into the wrong place shows.
TEST_F(KeyTable, LettersDigitsAndFunctionKeysLineUp) {
  const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const uint8_t starts[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i) {
      const char letter = rows[r][i];
      const host::PcKey* k = host::keyByName(std::string(1, letter));
      ASSERT_NE(k, nullptr) << letter;
      EXPECT_EQ(k->scan, starts[r] + i) << letter;
      EXPECT_EQ(k->usage, SDL_SCANCODE_A + (letter - 'a')) << letter;
      EXPECT_EQ(k->code, std::string("Key") + char(std::toupper(letter))) << letter;
    }
  for (int d = 1; d <= 10; ++d) {
    const host::PcKey* k = host::keyByName(std::to_string(d % 10));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->scan, 0x01 + d);
    EXPECT_EQ(k->usage, SDL_SCANCODE_1 + d - 1);
    EXPECT_EQ(k->code, "Digit" + std::to_string(d % 10));
  }
  for (int f = 1; f <= 12; ++f) {
    const host::PcKey* k = host::keyByName("f" + std::to_string(f));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->scan, f <= 10 ? 0x3A + f : 0x57 + f - 11);
    EXPECT_EQ(k->usage, SDL_SCANCODE_F1 + f - 1);
    EXPECT_EQ(k->code, "F" + std::to_string(f));
  }
  for (int d = 0; d <= 9; ++d) {
    const host::PcKey* k = host::keyByName("kp" + std::to_string(d));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->code, "Numpad" + std::to_string(d));
    EXPECT_EQ(k->usage, d == 0 ? SDL_SCANCODE_KP_0 : SDL_SCANCODE_KP_1 + d - 1);
    EXPECT_FALSE(k->extended);
  }
}

TEST_F(KeyTable, WhatIsNoKeyOfThePcFindsNothing) {
  for (const char* name : {"", "enterr", " esc", "kp10", "f13", "meta"}) EXPECT_EQ(host::keyByName(name), nullptr) << name;
  for (const char* code : {"", "Enter ", "enter", "Unidentified", "KeyAA", "MetaLeft", "F13"})
    EXPECT_EQ(host::keyByCode(code), nullptr) << code;
  for (SDL_Scancode s : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_LGUI, SDL_SCANCODE_APPLICATION, SDL_SCANCODE_PRINTSCREEN,
                         SDL_SCANCODE_NONUSBACKSLASH, SDL_SCANCODE_F13, SDL_SCANCODE_VOLUMEUP})
    EXPECT_EQ(host::keyByUsage(s), nullptr) << SDL_GetScancodeName(s);
}

// Each key that types a character, pressed on the PC, is read through the
// BIOS (int 16h) as that character and its own scan code.
TEST_F(KeyTable, ThePcReadsEachCharacterKeyAsItsCharacter) {
  const std::pair<const char*, char> typed[] = {
      {"a", 'a'}, {"m", 'm'}, {"z", 'z'}, {"1", '1'}, {"0", '0'}, {"minus", '-'}, {"equals", '='},
      {"lbracket", '['}, {"rbracket", ']'}, {"semicolon", ';'}, {"quote", '\''}, {"backquote", '`'},
      {"backslash", '\\'}, {"comma", ','}, {"period", '.'}, {"slash", '/'}, {"space", ' '},
      {"enter", '\r'}, {"esc", 0x1B}, {"backspace", 0x08}, {"tab", '\t'}, {"kpmultiply", '*'},
      {"kpminus", '-'}, {"kpplus", '+'}};
  for (const auto& [name, ch] : typed) {
    SCOPED_TRACE(name);
    const host::PcKey* k = host::keyByName(name);
    ASSERT_NE(k, nullptr);
    uint16_t ax = 0;
    run([&] {
      machine::g_machine->keyboard.press(k->scan, k->extended);
      machine::g_machine->pauseNs(5'000'000);
      pc::Regs r;
      r.ax = 0x0000;
      pc::intr(0x16, r);
      ax = r.ax;
      machine::g_machine->keyboard.release(k->scan, k->extended);
    });
    EXPECT_EQ(ax & 0xFF, uint8_t(ch));
    EXPECT_EQ(ax >> 8, k->scan);
  }
}

// A key let go at once is held for the least hold, and a second press
// inside it keeps it down.
TEST_F(KeyTable, AKeyFromAPersonIsHeldAtLeastTheLeastHold) {
  machine::Clock clock;
  machine::Pic pic;
  machine::Keyboard keyboard(clock, pic);
  host::KeyFeed feed(clock, keyboard);
  const host::PcKey& esc = *host::keyByName("esc");
  feed.press(esc);
  feed.release(esc);
  EXPECT_TRUE(keyboard.held(0x01, false));
  clock.advance(host::KeyFeed::kLeastHoldNs - 1);
  clock.runDue();
  EXPECT_TRUE(keyboard.held(0x01, false));
  clock.advance(1);
  clock.runDue();
  EXPECT_FALSE(keyboard.held(0x01, false));

  feed.press(esc);
  feed.release(esc);
  clock.advance(host::KeyFeed::kLeastHoldNs / 2);
  feed.press(esc);  // again, before the first is let go
  clock.advance(host::KeyFeed::kLeastHoldNs / 2);
  clock.runDue();
  EXPECT_TRUE(keyboard.held(0x01, false)) << "the second press stays down";
  feed.release(esc);
  clock.advance(host::KeyFeed::kLeastHoldNs);
  clock.runDue();
  EXPECT_FALSE(keyboard.held(0x01, false));
}

}  // namespace
