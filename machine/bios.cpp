#include "machine/bios.h"

#include <bit>
#include <cstring>

#include "machine/machine.h"
#include "machine/romdata.h"

namespace machine {

namespace {

// BIOS data area offsets.
constexpr uint16_t kShiftFlags = 0x17, kKbdFlags96 = 0x96;
constexpr uint16_t kHead = 0x1A, kTail = 0x1C, kBufStart = 0x80, kBufEnd = 0x82;
constexpr uint16_t kVideoMode = 0x49, kColumns = 0x4A, kPageSize = 0x4C, kCursorPos = 0x50;
constexpr uint16_t kCursorShape = 0x60, kActivePage = 0x62, kRows = 0x84, kCharHeight = 0x85;
constexpr uint16_t kTicks = 0x6C, kMidnight = 0x70, kBreakFlag = 0x71;

// Where the native routines live in ROM (addresses as on a PC/AT BIOS).
constexpr FarPtr kInt08{0xF000, 0xFEA5}, kInt09{0xF000, 0xE987}, kInt10{0xF000, 0xF065};
constexpr FarPtr kInt16{0xF000, 0xE82E}, kInt1A{0xF000, 0xFE6E}, kIret{0xF000, 0xFF53};
constexpr FarPtr kVgaFont{0xC000, 0x4000};

Machine* M;  // the machine the BIOS runs in (one BIOS routine runs at a time)

uint8_t bda8(uint16_t ofs) { return M->memory.raw(0x400 + ofs); }
uint16_t bda16(uint16_t ofs) { return M->memory.raw16(0x400 + ofs); }
void setBda8(uint16_t ofs, uint8_t v) { M->memory.setRaw(0x400 + ofs, v); }
void setBda16(uint16_t ofs, uint16_t v) { M->memory.setRaw16(0x400 + ofs, v); }

// --- keyboard translation (US layout, scan code set 1) ---
struct KeyEntry {
  uint16_t normal, shift, ctrl, alt;
};
KeyEntry keyTable[0x59];

void buildKeyTable() {
  std::memset(keyTable, 0, sizeof keyTable);
  auto set = [](int sc, uint16_t n, uint16_t s, uint16_t c, uint16_t a) { keyTable[sc] = {n, s, c, a}; };
  auto ch = [](int sc, char c) { return uint16_t(sc << 8 | uint8_t(c)); };
  set(0x01, 0x011B, 0x011B, 0x011B, 0x0100);
  const char* row1 = "1234567890-=";
  const char* row1s = "!@#$%^&*()_+";
  for (int i = 0; i < 12; ++i) set(0x02 + i, ch(0x02 + i, row1[i]), ch(0x02 + i, row1s[i]), 0, uint16_t((0x78 + i) << 8));
  keyTable[0x03].ctrl = 0x0300;
  keyTable[0x07].ctrl = 0x071E;
  keyTable[0x0C].ctrl = 0x0C1F;
  set(0x0E, 0x0E08, 0x0E08, 0x0E7F, 0x0E00);
  set(0x0F, 0x0F09, 0x0F00, 0x9400, 0xA500);
  auto letters = [&](int sc0, const char* s) {
    for (int i = 0; s[i]; ++i) {
      int sc = sc0 + i;
      char c = s[i];
      if (c >= 'a' && c <= 'z')
        set(sc, ch(sc, c), ch(sc, char(c - 32)), ch(sc, char(c - 'a' + 1)), uint16_t(sc << 8));
    }
  };
  letters(0x10, "qwertyuiop");
  letters(0x1E, "asdfghjkl");
  letters(0x2C, "zxcvbnm");
  set(0x1A, ch(0x1A, '['), ch(0x1A, '{'), 0x1A1B, 0x1A00);
  set(0x1B, ch(0x1B, ']'), ch(0x1B, '}'), 0x1B1D, 0x1B00);
  set(0x1C, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00);
  set(0x27, ch(0x27, ';'), ch(0x27, ':'), 0, 0x2700);
  set(0x28, ch(0x28, '\''), ch(0x28, '"'), 0, 0x2800);
  set(0x29, ch(0x29, '`'), ch(0x29, '~'), 0, 0x2900);
  set(0x2B, ch(0x2B, '\\'), ch(0x2B, '|'), 0x2B1C, 0x2B00);
  set(0x33, ch(0x33, ','), ch(0x33, '<'), 0, 0x3300);
  set(0x34, ch(0x34, '.'), ch(0x34, '>'), 0, 0x3400);
  set(0x35, ch(0x35, '/'), ch(0x35, '?'), 0, 0x3500);
  set(0x37, 0x372A, 0x372A, 0x9600, 0x3700);
  set(0x39, 0x3920, 0x3920, 0x3920, 0x3920);
  for (int i = 0; i < 10; ++i)
    set(0x3B + i, uint16_t((0x3B + i) << 8), uint16_t((0x54 + i) << 8), uint16_t((0x5E + i) << 8),
        uint16_t((0x68 + i) << 8));
  // Keypad / cursor block (NumLock off).
  set(0x47, 0x4700, 0x4737, 0x7700, 0);
  set(0x48, 0x4800, 0x4838, 0x8D00, 0);
  set(0x49, 0x4900, 0x4939, 0x8400, 0);
  set(0x4A, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00);
  set(0x4B, 0x4B00, 0x4B34, 0x7300, 0);
  set(0x4C, 0x4C00, 0x4C35, 0x8F00, 0);
  set(0x4D, 0x4D00, 0x4D36, 0x7400, 0);
  set(0x4E, 0x4E2B, 0x4E2B, 0x9000, 0x4E00);
  set(0x4F, 0x4F00, 0x4F31, 0x7500, 0);
  set(0x50, 0x5000, 0x5032, 0x9100, 0);
  set(0x51, 0x5100, 0x5133, 0x7600, 0);
  set(0x52, 0x5200, 0x5230, 0x9200, 0);
  set(0x53, 0x5300, 0x532E, 0x9300, 0);
  set(0x57, 0x8500, 0x8700, 0x8900, 0x8B00);
  set(0x58, 0x8600, 0x8800, 0x8A00, 0x8C00);
}

bool enqueueKey(uint16_t word) {
  uint16_t tail = bda16(kTail);
  uint16_t next = uint16_t(tail + 2);
  if (next >= bda16(kBufEnd)) next = bda16(kBufStart);
  if (next == bda16(kHead)) {
    M->log("\"event\":\"key-dropped\",\"word\":" + std::to_string(word));
    return false;  // buffer full: the key is lost (a real BIOS beeps)
  }
  M->memory.setRaw16(0x400 + tail, word);
  setBda16(kTail, next);
  return true;
}

void int09(Regs&) {
  uint8_t code = M->in(0x60);
  uint8_t flags = bda8(kShiftFlags);
  uint8_t f96 = bda8(kKbdFlags96);
  bool e0 = f96 & 0x02;
  if (code == 0xE0) {
    setBda8(kKbdFlags96, f96 | 0x02);
    M->out(0x20, 0x20);
    return;
  }
  setBda8(kKbdFlags96, f96 & ~0x02);
  bool brk = code & 0x80;
  uint8_t sc = code & 0x7F;
  auto shiftBit = [&](uint8_t bit) {
    flags = brk ? uint8_t(flags & ~bit) : uint8_t(flags | bit);
    setBda8(kShiftFlags, flags);
  };
  switch (sc) {
    case 0x2A: if (!e0) shiftBit(0x02); break;  // E0 2A is a fake shift of grey keys
    case 0x36: if (!e0) shiftBit(0x01); break;
    case 0x1D: shiftBit(0x04); break;
    case 0x38: shiftBit(0x08); break;
    case 0x3A: if (!brk) setBda8(kShiftFlags, flags ^ 0x40); break;
    case 0x45: if (!brk && !e0) setBda8(kShiftFlags, flags ^ 0x20); break;
    case 0x46:
      if (!brk && (flags & 0x04)) {  // Ctrl+Break (Ctrl+ScrollLock or Ctrl+Pause)
        setBda16(kHead, bda16(kBufStart));
        setBda16(kTail, bda16(kBufStart));
        setBda8(kBreakFlag, 0x80);
        enqueueKey(0x0000);
        M->log("\"event\":\"key\",\"key\":\"ctrl-break\"");
        Regs r;
        M->intr(0x1B, r);
      } else if (!brk && !e0) {
        setBda8(kShiftFlags, flags ^ 0x10);
      }
      break;
    default:
      if (!brk && sc < 0x59) {
        const KeyEntry& k = keyTable[sc];
        uint16_t w = (flags & 0x08) ? k.alt : (flags & 0x04) ? k.ctrl : (flags & 0x03) ? k.shift : k.normal;
        if (e0) {
          if (sc == 0x1C) w = (flags & 0x04) ? 0xE00A : 0xE00D;           // grey Enter
          else if (sc == 0x35) w = 0xE02F;                                // grey /
          else if (sc >= 0x47 && sc <= 0x53) w = uint16_t((((flags & 0x04) ? k.ctrl : k.normal) & 0xFF00) | 0xE0);
        }
        if (w) enqueueKey(w);
      }
  }
  M->out(0x20, 0x20);
}

void int08(Regs&) {
  uint32_t t = uint32_t(bda16(kTicks)) | (uint32_t(bda16(kTicks + 2)) << 16);
  if (++t >= kTicksPerDay) {
    t = 0;
    setBda8(kMidnight, 1);
  }
  setBda16(kTicks, uint16_t(t));
  setBda16(kTicks + 2, uint16_t(t >> 16));
  Regs r;
  M->intr(0x1C, r);
  M->out(0x20, 0x20);
}

void int1A(Regs& r) {
  M->spend(M->speed().bios_call_ns);
  switch (r.ah()) {
    case 0x00:
      r.cx = bda16(kTicks + 2);
      r.dx = bda16(kTicks);
      r.setAl(bda8(kMidnight));
      setBda8(kMidnight, 0);
      break;
    case 0x01:
      setBda16(kTicks + 2, r.cx);
      setBda16(kTicks, r.dx);
      setBda8(kMidnight, 0);
      break;
    default: {
      char msg[64];
      std::snprintf(msg, sizeof msg, "int 1Ah: function %02Xh is not provided", r.ah());
      throw MachineFault(msg);
    }
  }
}

// Waits for a key with interrupts enabled, as the BIOS does with STI/HLT.
void waitKey() {
  while (bda16(kHead) == bda16(kTail)) {
    M->host().waitingForKey();
    bool saved = M->interruptsEnabled();
    M->sti();
    M->idle();
    if (!saved) M->cli();
  }
}

uint16_t convertForOldFunctions(uint16_t w) {
  if ((w & 0xFF) == 0xE0 && (w >> 8) != 0) w &= 0xFF00;              // grey cursor keys
  if ((w >> 8) == 0xE0) w = uint16_t(((w & 0xFF) == 0x2F ? 0x35 : 0x1C) << 8 | (w & 0xFF));
  return w;
}
bool extendedOnly(uint16_t w) { return (w >> 8) >= 0x85 && (w & 0xFF) == 0; }

void int16(Regs& r) {
  M->spend(M->speed().bios_call_ns);
  uint8_t fn = r.ah();
  switch (fn) {
    case 0x00:
    case 0x10:
      for (;;) {
        waitKey();
        uint16_t head = bda16(kHead);
        uint16_t w = M->memory.raw16(0x400 + head);
        uint16_t next = uint16_t(head + 2);
        if (next >= bda16(kBufEnd)) next = bda16(kBufStart);
        setBda16(kHead, next);
        if (fn == 0x00) {
          if (extendedOnly(w)) continue;
          w = convertForOldFunctions(w);
        }
        r.ax = w;
        return;
      }
    case 0x01:
    case 0x11:
      for (;;) {
        if (bda16(kHead) == bda16(kTail)) {
          r.setFlag(Regs::kZero, true);
          return;
        }
        uint16_t w = M->memory.raw16(0x400 + bda16(kHead));
        if (fn == 0x01 && extendedOnly(w)) {  // the old function drops such keys
          uint16_t next = uint16_t(bda16(kHead) + 2);
          if (next >= bda16(kBufEnd)) next = bda16(kBufStart);
          setBda16(kHead, next);
          continue;
        }
        r.ax = fn == 0x01 ? convertForOldFunctions(w) : w;
        r.setFlag(Regs::kZero, false);
        return;
      }
    case 0x02:
    case 0x12:
      r.setAl(bda8(kShiftFlags));
      return;
    default: {
      char msg[64];
      std::snprintf(msg, sizeof msg, "int 16h: function %02Xh is not provided", fn);
      throw MachineFault(msg);
    }
  }
}

// --- video ---
bool graphicsMode() { return bda8(kVideoMode) == 0x13; }

void setCursor(uint8_t page, uint8_t row, uint8_t col) {
  setBda16(kCursorPos + page * 2, uint16_t(row << 8 | col));
  if (page == bda8(kActivePage) && !graphicsMode()) {
    uint16_t loc = uint16_t(row * bda16(kColumns) + col + bda16(0x4E) / 2);
    M->out(0x3D4, 0x0E);
    M->out(0x3D5, uint8_t(loc >> 8));
    M->out(0x3D4, 0x0F);
    M->out(0x3D5, uint8_t(loc));
  }
}

void setCursorShape(uint8_t start, uint8_t end) {
  setBda16(kCursorShape, uint16_t(start << 8 | end));
  // Cursor emulation: CGA-style lines 0-7 are scaled to the 16-line cell.
  uint8_t s = start & 0x1F, e = end & 0x1F;
  if (e < 8 && s < 8) {
    s = uint8_t(s * 2);
    e = uint8_t(e * 2 + 1);
  }
  M->out(0x3D4, 0x0A);
  M->out(0x3D5, uint8_t((start & 0x20) | s));
  M->out(0x3D4, 0x0B);
  M->out(0x3D5, e);
}

void setMode(uint8_t al) {
  bool keep = al & 0x80;
  uint8_t mode = al & 0x7F;
  if (mode != 0x03 && mode != 0x13) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "int 10h: video mode %02Xh is not provided by this VGA", mode);
    throw MachineFault(msg);
  }
  M->vga.setMode(mode == 0x03 ? VideoMode::Text80x25 : VideoMode::Graphics320x200);
  if (mode == 0x03) {
    if (!keep) {
      for (uint32_t i = 0; i < 0x4000; i += 2) M->memory.setRaw16(0xB8000 + i, 0x0720);
      M->spendSpan(ns_t(0x4000) * M->speed().vram_write_ns);
    }
    M->vga.loadDac(kTextModePalette, 0, 64);
    static const uint8_t zero[192 * 3] = {};
    M->vga.loadDac(zero, 64, 192);
    setBda8(kVideoMode, 0x03);
    setBda16(kColumns, 80);
    setBda16(kPageSize, 4096);
    setBda8(kRows, 24);
    setBda8(kCharHeight, 16);
  } else {
    if (!keep) {
      std::memset(M->memory.data() + 0xA0000, 0, 0x10000);
      M->spendSpan(ns_t(0x10000) * M->speed().vram_write_ns);
    }
    M->vga.loadDac(kMode13Palette, 0, 256);
    setBda8(kVideoMode, 0x13);
    setBda16(kColumns, 40);
    setBda16(kPageSize, 0x2000);
    setBda8(kRows, 24);
    setBda8(kCharHeight, 8);
  }
  setBda16(0x4E, 0);
  setBda8(kActivePage, 0);
  for (int p = 0; p < 8; ++p) setBda16(kCursorPos + p * 2, 0);
  setCursor(0, 0, 0);
  setCursorShape(0x06, 0x07);
  M->log("\"event\":\"mode\",\"mode\":" + std::to_string(mode));
}

// A glyph row's eight bits as eight bytes, 0xFF where a bit is set (bit 7
// leftmost, at the lowest address).
struct GlyphMasks {
  uint64_t of[256];
  GlyphMasks() {
    for (int g = 0; g < 256; ++g) {
      uint64_t m = 0;
      for (int x = 0; x < 8; ++x)
        if (g & (0x80 >> x)) m |= uint64_t{0xFF} << (8 * x);
      of[g] = m;
    }
  }
};
const GlyphMasks kGlyphMasks;

// One character cell in mode 13h, a row of eight pixels at a time: the
// glyph's pixels in the colour and the rest black, or with colour bit 7 set
// the glyph's pixels XORed with the colour's low seven bits and the rest
// left as they are.
struct GlyphCell13 {
  static_assert(std::endian::native == std::endian::little, "a row's bytes are built in a little-endian word");
  GlyphCell13(uint8_t ch, uint8_t row, uint8_t col, uint8_t colour)
      : glyph(kPcFont8x8 + ch * 8),
        top(0xA0000 + row * 8u * 320 + col * 8u),
        xor_mode(colour & 0x80),
        ink(uint64_t{colour & (xor_mode ? 0x7Fu : 0xFFu)} * 0x0101010101010101u) {}
  uint32_t rowAt(int y) const { return top + uint32_t(y) * 320; }
  uint64_t rowPixels(int y) const { return kGlyphMasks.of[glyph[y]] & ink; }
  // Row y's eight writes at once, on memory directly.
  void putRow(int y) const {
    uint8_t* at = M->memory.data() + rowAt(y);
    uint64_t old = 0;
    if (xor_mode) std::memcpy(&old, at, 8);
    const uint64_t v = rowPixels(y) ^ old;
    std::memcpy(at, &v, 8);
  }
  void putAll() const {
    for (int y = 0; y < 8; ++y) putRow(y);
  }

  const uint8_t* glyph;
  uint32_t top;
  bool xor_mode;
  uint64_t ink;
};

// The cell drawn through the bus: a cell whose 64 writes all end before the
// machine's next event is written at once and its time spent in one step
// (the same time as row by row: no event falls between them); otherwise a
// row whose eight writes end before the next event is written so, and the
// others byte by byte through the bus, so that every event sees the screen
// as after the writes before it.
void drawGlyph13(uint8_t ch, uint8_t row, uint8_t col, uint8_t colour) {
  const GlyphCell13 cell(ch, row, col, colour);
  const ns_t cost = M->speed().vram_write_ns;
  if (M->accessesBeforeEvent(cost, 64) == 64) {
    cell.putAll();
    M->clock.advance(64 * cost);
    return;
  }
  for (int y = 0; y < 8; ++y) {
    if (M->accessesBeforeEvent(cost, 8) == 8) {
      cell.putRow(y);
      M->clock.advance(8 * cost);
    } else {
      // An event inside the row may run code that touches the screen: each
      // byte XORs what is there when its turn comes.
      const uint32_t base = cell.rowAt(y);
      const uint64_t put = cell.rowPixels(y);
      for (int x = 0; x < 8; ++x)
        M->write8(base + x, uint8_t((put >> (8 * x)) ^ (cell.xor_mode ? M->memory.raw(base + x) : 0)));
    }
  }
}

void scrollUp13() {
  std::memmove(M->memory.data() + 0xA0000, M->memory.data() + 0xA0000 + 320 * 8, 320 * 192);
  std::memset(M->memory.data() + 0xA0000 + 320 * 192, 0, 320 * 8);
  M->spendSpan(ns_t(64000) * (M->speed().vram_read_ns + M->speed().vram_write_ns));
}

void scrollUpText(uint8_t attr) {
  uint32_t base = 0xB8000 + bda16(0x4E);
  std::memmove(M->memory.data() + base, M->memory.data() + base + 160, 160 * 24);
  for (int i = 0; i < 80; ++i) M->memory.setRaw16(base + 160 * 24 + i * 2, uint16_t(attr << 8 | 0x20));
  M->spendSpan(ns_t(4000) * (M->speed().vram_read_ns + M->speed().vram_write_ns));
}

void teletype(uint8_t ch, uint8_t colour) {
  uint8_t page = bda8(kActivePage);
  uint16_t pos = bda16(kCursorPos + page * 2);
  int row = pos >> 8, col = pos & 0xFF;
  int cols = bda16(kColumns);
  bool gfx = graphicsMode();
  switch (ch) {
    case 0x07:
      M->log("\"event\":\"bell\"");
      break;
    case 0x08:
      if (col > 0) --col;
      break;
    case 0x0A:
      ++row;
      break;
    case 0x0D:
      col = 0;
      break;
    default:
      if (gfx) {
        drawGlyph13(ch, uint8_t(row), uint8_t(col), colour);
      } else {
        M->write8(0xB8000 + bda16(0x4E) + (row * cols + col) * 2u, ch);
      }
      if (++col >= cols) {
        col = 0;
        ++row;
      }
  }
  if (row > 24) {
    row = 24;
    if (gfx) scrollUp13();
    else scrollUpText(M->memory.raw(0xB8000 + bda16(0x4E) + (row * cols + col) * 2u + 1));
  }
  setCursor(page, uint8_t(row), uint8_t(col));
}

void int10(Regs& r) {
  // The video BIOS runs with interrupts enabled, as a VGA BIOS does.
  M->sti();
  M->spend(M->speed().bios_call_ns);
  switch (r.ah()) {
    case 0x00: setMode(r.al()); break;
    case 0x01: setCursorShape(r.ch(), r.cl()); break;
    case 0x02: setCursor(r.bh() & 7, r.dh(), r.dl()); break;
    case 0x03:
      r.dx = bda16(kCursorPos + (r.bh() & 7) * 2);
      r.cx = bda16(kCursorShape);
      break;
    case 0x0E: teletype(r.al(), r.bl()); break;
    case 0x0F:
      r.setAl(bda8(kVideoMode));
      r.setAh(uint8_t(bda16(kColumns)));
      r.setBh(bda8(kActivePage));
      break;
    case 0x10:
      if (r.al() == 0x12) {  // set a block of DAC registers from ES:DX
        uint32_t src = M->memory.linear(r.es, r.dx);
        M->out(0x3C8, uint8_t(r.bx));
        for (uint32_t i = 0; i < uint32_t(r.cx) * 3; ++i) M->out(0x3C9, M->read8(src + i));
        M->log("\"event\":\"palette\",\"first\":" + std::to_string(r.bx) + ",\"count\":" + std::to_string(r.cx));
        break;
      }
      if (r.al() == 0x17) {  // read a block of DAC registers into ES:DX
        uint32_t dst = M->memory.linear(r.es, r.dx);
        M->out(0x3C7, uint8_t(r.bx));
        for (uint32_t i = 0; i < uint32_t(r.cx) * 3; ++i) M->write8(dst + i, M->in(0x3C9));
        break;
      }
      [[fallthrough]];
    default: {
      char msg[64];
      std::snprintf(msg, sizeof msg, "int 10h: function %04Xh is not provided", r.ax);
      throw MachineFault(msg);
    }
  }
}

}  // namespace

bool teletypeAtOnce(uint8_t ch, uint8_t colour, ns_t before_ns) {
  if (ch == 0x07 || ch == 0x08 || ch == 0x0A || ch == 0x0D || !graphicsMode() || M->pic.pending()) return false;
  // The vector as the BIOS set it (another address of the same routine
  // goes the whole way, which is as exact).
  if (M->memory.raw16(0x10 * 4) != kInt10.ofs || M->memory.raw16(0x10 * 4 + 2) != kInt10.seg) return false;
  // The cell under the cursor, wholly on the screen, and the cursor's next
  // place, as teletype() moves it; a move past the last row scrolls.
  const uint8_t page = bda8(kActivePage);
  const uint16_t pos = bda16(kCursorPos + page * 2);
  const int row = pos >> 8, col = pos & 0xFF, cols = bda16(kColumns);
  if (row > 24 || col >= 40 || col >= cols) return false;
  int next_row = row, next_col = col + 1;
  if (next_col >= cols) {
    next_col = 0;
    ++next_row;
  }
  if (next_row > 24) return false;
  // The way through the vector spends before_ns, the INT, the BIOS call
  // and the 64 writes, with no event due in any of them; the interrupt flag
  // that INT clears and the BIOS sets is back as it was after the IRET.
  const SpeedProfile& speed = M->speed();
  const ns_t total_ns = before_ns + speed.interrupt_ns + speed.bios_call_ns + 64 * speed.vram_write_ns;
  if (M->accessesBeforeEvent(total_ns, 1) != 1) return false;
  GlyphCell13(ch, uint8_t(row), uint8_t(col), colour).putAll();
  setBda16(kCursorPos + page * 2, uint16_t(next_row << 8 | next_col));  // setCursor's part in mode 13h
  M->clock.advance(total_ns);
  return true;
}

uint32_t ticksForSeconds(uint32_t seconds) { return uint32_t(uint64_t(seconds) * 1193182 / 65536); }

void installBios(Machine& machine, uint32_t start_seconds) {
  M = &machine;
  buildKeyTable();
  Memory& mem = machine.memory;
  // Every vector starts at an IRET until something claims it.
  machine.installRoutine(kIret, [](Regs&) {});  // the BIOS's own IRET: deliberately nothing to do
  for (int n = 0; n < 256; ++n) machine.setVector(uint8_t(n), kIret);
  machine.installRoutine(kInt08, int08);
  machine.installRoutine(kInt09, int09);
  machine.installRoutine(kInt10, int10);
  machine.installRoutine(kInt16, int16);
  machine.installRoutine(kInt1A, int1A);
  machine.setVector(0x08, kInt08);
  machine.setVector(0x09, kInt09);
  machine.setVector(0x10, kInt10);
  machine.setVector(0x16, kInt16);
  machine.setVector(0x1A, kInt1A);
  // ROM fonts.
  for (int i = 0; i < 128 * 8; ++i) mem.setRaw(FarPtr{kFontRomSeg, kFontRomOfs}.linear() + i, kPcFont8x8[i]);
  for (int i = 0; i < 256 * 8; ++i) mem.setRaw(kVgaFont.linear() + i, kPcFont8x8[i]);
  machine.setVector(0x43, kVgaFont);
  // BIOS data area.
  setBda16(kBufStart, 0x1E);
  setBda16(kBufEnd, 0x3E);
  setBda16(kHead, 0x1E);
  setBda16(kTail, 0x1E);
  setBda8(kShiftFlags, 0);
  setBda16(0x13, 640);  // KiB of conventional memory
  uint32_t ticks = ticksForSeconds(start_seconds % 86400);
  setBda16(kTicks, uint16_t(ticks));
  setBda16(kTicks + 2, uint16_t(ticks >> 16));
  // The machine comes up in text mode 3, as after the BIOS's power-on test.
  Regs r;
  r.ax = 0x0003;
  int10(r);
}

}  // namespace machine
