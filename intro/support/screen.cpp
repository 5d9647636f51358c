/*
 * Drives the display through ports, video memory and the BIOS, and the keyboard through its BIOS
 * buffer.
 */
#include "intro/support/screen.h"

#include "runtime/pc.h"

void SetMode(uint16_t mode) {
  pc::Regs r;
  r.ax = mode;
  pc::intr(0x10, r);
}

void WaitRetrace() { pc::inUntil(0x3DA, 0x08, 0x08); }

void PutPixel(uint16_t x, uint16_t y, uint8_t colour) {
  // A negative coordinate arrives as a large unsigned value and fails too.
  if (x > 0 && x < 319 && y > 0 && y < 199) pc::poke(0xA000, uint16_t(y * 320 + x), colour);
}

void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::out(0x3C8, index);
  pc::out(0x3C9, red);
  pc::out(0x3C9, green);
  pc::out(0x3C9, blue);
}

void FlushKeys() { pc::pokew(0x40, 0x1C, pc::peekw(0x40, 0x1A)); }

uint8_t GetKey() {
  pc::Regs r;
  r.ax = 0x1000;
  pc::intr(0x16, r);
  uint8_t character = r.al();
  // Grey Up arrives as 0x48E0 and returns 0x48, the same value as 'H'.
  if (character != 0 && character != 0xE0) return character;
  return uint8_t((r.ax & 0xFF00) / 256);
}
