#include "runtime/rtl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace rtl {

namespace {
machine::Machine& M() { return *machine::g_machine; }
uint8_t text_attr = 0x07;
std::vector<void (*)()> exit_procs;
bool exits_run = false;
}  // namespace

uint32_t RandSeed = 0;

void StartProgram() {
  text_attr = 0x07;
  RandSeed = 0;
  exit_procs.clear();
  exits_run = false;
}

void AddExitProc(void (*procedure)()) { exit_procs.push_back(procedure); }

void RunExitProcs() {
  if (exits_run) return;
  exits_run = true;
  while (!exit_procs.empty()) {
    void (*p)() = exit_procs.back();
    exit_procs.pop_back();
    try {
      p();
    } catch (const machine::ProgramExit&) {
      // An exit procedure that ends the program again ends nothing more.
    }
  }
}

void Halt(uint8_t code) {
  RunExitProcs();
  pc::Regs r;
  r.ax = uint16_t(0x4C00 | code);
  pc::intr(0x21, r);
  throw machine::ProgramExit{code};  // not reached: DOS does not return
}

FarPtr GetMem(uint16_t size) {
  M().spend(M().speed().rtl_call_ns);
  FarPtr p = M().memory.allocate(size);
  M().log("\"event\":\"getmem\",\"size\":" + std::to_string(size) + ",\"seg\":" + std::to_string(p.seg));
  return p;
}

void FreeMem(FarPtr block, uint16_t size) {
  M().spend(M().speed().rtl_call_ns);
  M().memory.release(block);
  M().log("\"event\":\"freemem\",\"size\":" + std::to_string(size) + ",\"seg\":" + std::to_string(block.seg));
}

uint32_t MemAvail() {
  M().spend(M().speed().rtl_call_ns);
  return M().memory.freeBytes();
}

namespace {

// Bulk work on the bus, done the way the byte-by-byte loop would do it: the
// bytes that share one cost and lie contiguous in memory (one 64 KiB page,
// no offset wrap), and whose accesses end before the machine's next event,
// are done at once and their time spent in one step; a byte whose access
// reaches an event goes through spend() alone, so every event and interrupt
// sees the memory exactly as after the bytes before it.
constexpr uint32_t kPage = 0x10000;

machine::ns_t readCost(const machine::SpeedProfile& sp, uint32_t lin) {
  return machine::Memory::isVideo(lin) ? sp.vram_read_ns : sp.ram_read_ns;
}
machine::ns_t writeCost(const machine::SpeedProfile& sp, uint32_t lin) {
  return machine::Memory::isVideo(lin) ? sp.vram_write_ns : sp.ram_write_ns;
}

}  // namespace

void Move(FarPtr src, FarPtr dst, uint16_t count) {
  machine::Machine& m = M();
  m.spend(m.speed().rtl_call_ns);
  if (count == 0) return;
  const uint32_t s0 = m.memory.linear(src.seg, src.ofs), d0 = m.memory.linear(dst.seg, dst.ofs);
  // Copy backwards when the destination overlaps the source from above.
  bool backward = d0 > s0 && d0 < s0 + count;
  uint8_t* mem = m.memory.data();
  const machine::SpeedProfile& sp = m.speed();
  uint32_t k = 0;
  while (k < count) {
    uint32_t i = backward ? count - 1 - k : k;
    uint16_t so = uint16_t(src.ofs + i), dof = uint16_t(dst.ofs + i);
    uint32_t s = m.memory.linear(src.seg, so);
    uint32_t d = m.memory.linear(dst.seg, dof);
    machine::ns_t cost = readCost(sp, s) + writeCost(sp, d);
    // How far the same cost and contiguous memory reach in the copy's direction.
    uint32_t run = count - k;
    if (backward) {
      run = std::min({run, uint32_t(so) + 1, uint32_t(dof) + 1, s % kPage + 1, d % kPage + 1});
    } else {
      run = std::min({run, kPage - so, kPage - dof, kPage - s % kPage, kPage - d % kPage});
    }
    uint32_t n = m.accessesBeforeEvent(cost, run);
    if (n == 0) {
      m.spend(cost);
      if (!machine::Memory::isRom(d)) mem[d] = mem[s];
      ++k;
      continue;
    }
    m.clock.advance(cost * n);
    if (!machine::Memory::isRom(d)) {
      if (backward) std::memmove(mem + d - (n - 1), mem + s - (n - 1), n);
      else std::memmove(mem + d, mem + s, n);
    }
    k += n;
  }
}

void FillChar(FarPtr dst, uint16_t count, uint8_t value) {
  machine::Machine& m = M();
  m.spend(m.speed().rtl_call_ns);
  uint8_t* mem = m.memory.data();
  const machine::SpeedProfile& sp = m.speed();
  uint32_t i = 0;
  while (i < count) {
    uint16_t dof = uint16_t(dst.ofs + i);
    uint32_t d = m.memory.linear(dst.seg, dof);
    machine::ns_t cost = writeCost(sp, d);
    uint32_t run = std::min({count - i, kPage - dof, kPage - d % kPage});
    uint32_t n = m.accessesBeforeEvent(cost, run);
    if (n == 0) {
      m.spend(cost);
      if (!machine::Memory::isRom(d)) mem[d] = value;
      ++i;
      continue;
    }
    m.clock.advance(cost * n);
    if (!machine::Memory::isRom(d)) std::memset(mem + d, value, n);
    i += n;
  }
}

void Delay(uint16_t ms) { M().pauseNs(machine::ns_t(ms) * 1'000'000); }

void Randomize() {
  pc::Regs r;
  r.ax = 0x2C00;
  pc::intr(0x21, r);
  RandSeed = uint32_t(r.cx) << 16 | r.dx;
}

uint16_t Random(uint16_t range) {
  M().spend(M().speed().rtl_call_ns);
  RandSeed = RandSeed * 134775813u + 1u;
  return uint16_t((uint64_t(RandSeed >> 16) * range) >> 16);
}

namespace {

// The answers Sin or Cos gave last, by argument: the programs ask for the
// same few angles over and over (a whirl's 120 angles every frame), and an
// argument always has the same answer, so a remembered one is the one the
// library would give. 256 sets of two, chosen by the argument's bits: a new
// answer goes first in its set and moves the first one second (one slot a
// set lost a fifth of the whirl's 120 angles to the angles sharing it,
// every frame); each starts as the answer for 0.0.
class Remembered {
 public:
  explicit Remembered(double (*function)(double)) : function_(function) {
    for (Way& way : ways_) way.bits.fill(0), way.values.fill(function(0.0));
  }
  double operator()(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const size_t set = size_t((bits * 0x9E3779B97F4A7C15ull) >> 56);
    Way &first = ways_[0], &second = ways_[1];
    if (first.bits[set] == bits) return first.values[set];
    if (second.bits[set] == bits) return second.values[set];
    second.bits[set] = first.bits[set], second.values[set] = first.values[set];
    first.bits[set] = bits, first.values[set] = function_(x);
    return first.values[set];
  }

 private:
  struct Way {
    std::array<uint64_t, 256> bits;
    std::array<double, 256> values;
  };
  double (*function_)(double);
  Way ways_[2];
};

double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }

}  // namespace

double Sin(double x) {
  M().spend(M().speed().real_op_ns);
  thread_local Remembered remembered(sine);
  return remembered(x);
}

double Cos(double x) {
  M().spend(M().speed().real_op_ns);
  thread_local Remembered remembered(cosine);
  return remembered(x);
}

int32_t Round(double x) {
  M().spend(M().speed().real_op_ns / 4);
  return int32_t(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
}

void TextColor(uint8_t colour) { text_attr = uint8_t((text_attr & 0x70) | (colour & 0x8F)); }
void TextBackground(uint8_t colour) { text_attr = uint8_t((text_attr & 0x8F) | ((colour & 7) << 4)); }
uint8_t TextAttr() { return text_attr; }

namespace {

bool textMode() { return M().memory.raw(0x449) == 0x03; }

void readCursor(uint8_t& row, uint8_t& col) {
  pc::Regs r;
  r.ax = 0x0300;
  pc::intr(0x10, r);
  row = r.dh();
  col = r.dl();
}

void setCursor(uint8_t row, uint8_t col) {
  pc::Regs r;
  r.ax = 0x0200;
  r.dx = uint16_t(row << 8 | col);
  pc::intr(0x10, r);
}

void scrollText() {
  for (uint16_t i = 0; i < 24 * 160; ++i) pc::poke(0xB800, i, pc::peek(0xB800, uint16_t(i + 160)));
  for (uint16_t i = 0; i < 80; ++i) pc::pokew(0xB800, uint16_t(24 * 160 + i * 2), uint16_t(text_attr << 8 | 0x20));
}

}  // namespace

void ClrScr() {
  if (textMode()) {
    for (uint16_t i = 0; i < 2000; ++i) pc::pokew(0xB800, uint16_t(i * 2), uint16_t(text_attr << 8 | 0x20));
  } else {
    pc::Regs r;
    r.ax = uint16_t(0x0000 | M().memory.raw(0x449) | 0x00);
    pc::intr(0x10, r);  // graphics modes clear by setting the mode again
  }
  setCursor(0, 0);
}

void GotoXY(uint8_t x, uint8_t y) { setCursor(uint8_t(y - 1), uint8_t(x - 1)); }

void Write(std::string_view text) {
  if (!textMode()) {
    for (char c : text) {
      pc::Regs r;
      r.ax = uint16_t(0x0E00 | uint8_t(c));
      r.bx = text_attr & 0x0F;
      pc::intr(0x10, r);
    }
    return;
  }
  uint8_t row, col;
  readCursor(row, col);
  for (char ch : text) {
    uint8_t c = uint8_t(ch);
    switch (c) {
      case 0x07: M().log("\"event\":\"bell\""); break;
      case 0x08: if (col > 0) --col; break;
      case 0x0A: ++row; break;
      case 0x0D: col = 0; break;
      default:
        pc::pokew(0xB800, uint16_t((row * 80 + col) * 2), uint16_t(text_attr << 8 | c));
        if (++col >= 80) {
          col = 0;
          ++row;
        }
    }
    if (row > 24) {
      scrollText();
      row = 24;
    }
  }
  setCursor(row, col);
}

void WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

}  // namespace rtl
