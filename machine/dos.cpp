#include "machine/dos.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/bios.h"
#include "machine/machine.h"

namespace machine {

namespace {

constexpr FarPtr kInt20{0x0070, 0x0100}, kInt21{0x0070, 0x0200}, kInt23{0x0070, 0x0300};
constexpr FarPtr kInt1B{0x0070, 0x0400}, kInt29{0x0070, 0x0500};
constexpr double kDiskBytesPerSecond = 1.5e6;  // an IDE disk through DOS buffers
constexpr ns_t kFileOpenNs = 15'000'000;       // directory search and seek

Machine* M;
bool break_pending = false;
uint16_t day_of_year = 228;  // the machine's calendar (a Friday in August 1996)

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (uint8_t(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

// Ctrl-C / Ctrl-Break check made before console output, as DOS makes it.
void checkBreak() {
  bool hit = break_pending;
  uint16_t head = M->memory.raw16(0x41A), tail = M->memory.raw16(0x41C);
  if (!hit && head != tail && (M->memory.raw(0x400 + head) == 0x03)) {
    uint16_t next = uint16_t(head + 2);
    if (next >= M->memory.raw16(0x482)) next = M->memory.raw16(0x480);
    M->memory.setRaw16(0x41A, next);
    hit = true;
  }
  if (!hit) return;
  break_pending = false;
  Regs r;
  for (char c : std::string("^C\r\n")) {
    r.ax = uint16_t(0x0E00 | uint8_t(c));
    r.bx = 0x0007;
    M->intr(0x10, r);
  }
  M->log("\"event\":\"ctrl-break\"");
  Regs r23;
  M->intr(0x23, r23);
}

void putChar(uint8_t c) {
  Regs r;
  r.ax = uint16_t(0x0E00 | c);
  r.bx = 0x0007;  // page 0, colour 7 in graphics modes
  M->intr(0x10, r);
}

[[noreturn]] void terminate(uint8_t code) {
  M->log("\"event\":\"terminate\",\"code\":" + std::to_string(code));
  throw ProgramExit{code};
}

void int21(Regs& r) {
  // DOS takes calls with interrupts enabled (STI at its entry): the timer and
  // keyboard go on while it prints.
  M->sti();
  M->spend(M->speed().dos_call_ns);
  switch (r.ah()) {
    case 0x02:
      checkBreak();
      putChar(r.dl());
      break;
    case 0x09: {
      checkBreak();
      std::string text;
      uint32_t at = M->memory.linear(r.ds, r.dx);
      for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t c = M->read8(M->memory.wrap(at + i));
        if (c == '$') break;
        putChar(c);
        text += char(c);
      }
      M->log("\"event\":\"dos-output\",\"bytes\":" + std::to_string(text.size()));
      break;
    }
    case 0x25:
      M->setVector(r.al(), FarPtr{r.ds, r.dx});
      break;
    case 0x35: {
      FarPtr v = M->vector(r.al());
      r.es = v.seg;
      r.bx = v.ofs;
      break;
    }
    case 0x2A: {
      // Day of week and date of the machine's calendar (1996 was a leap year).
      static const int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int d = day_of_year, m = 0;
      while (d >= month_days[m]) d -= month_days[m++];
      r.cx = 1996;
      r.setDh(uint8_t(m + 1));
      r.setDl(uint8_t(d + 1));
      r.setAl(uint8_t((day_of_year + 1) % 7));  // 1 Jan 1996 was a Monday
      break;
    }
    case 0x2C: {
      Regs t;
      t.ax = 0x0000;
      M->intr(0x1A, t);
      if (t.al()) day_of_year = uint16_t((day_of_year + 1) % 366);
      DosTime dt = dosTimeForTicks(uint32_t(t.cx) << 16 | t.dx);
      r.setCh(dt.hours);
      r.setCl(dt.minutes);
      r.setDh(dt.seconds);
      r.setDl(dt.hundredths);
      break;
    }
    case 0x30:
      r.ax = 0x1606;  // DOS 6.22
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x4C:
      terminate(r.al());
    default: {
      char msg[64];
      std::snprintf(msg, sizeof msg, "int 21h: function %02Xh is not provided", r.ah());
      throw MachineFault(msg);
    }
  }
}

}  // namespace

DosTime dosTimeForTicks(uint32_t ticks) {
  // Hundredths since midnight: ticks * 65536 / 1193180 seconds.
  uint64_t hs = uint64_t(ticks) * 6553600ull / 1193180ull;
  DosTime t;
  t.hundredths = uint8_t(hs % 100);
  uint64_t s = hs / 100;
  t.seconds = uint8_t(s % 60);
  t.minutes = uint8_t((s / 60) % 60);
  t.hours = uint8_t((s / 3600) % 24);
  return t;
}

void installDos(Machine& machine) {
  M = &machine;
  break_pending = false;
  day_of_year = 228;
  machine.installRoutine(kInt20, [](Regs&) { terminate(0); });
  machine.installRoutine(kInt21, int21);
  machine.installRoutine(kInt23, [](Regs&) {
    // The default Ctrl-C handler: end the program (return code 0).
    terminate(0);
  });
  machine.installRoutine(kInt1B, [](Regs&) { break_pending = true; });
  machine.installRoutine(kInt29, [](Regs& r) { putChar(r.al()); });
  machine.setVector(0x20, kInt20);
  machine.setVector(0x21, kInt21);
  machine.setVector(0x23, kInt23);
  machine.setVector(0x1B, kInt1B);
  machine.setVector(0x29, kInt29);
}

bool dosReadFile(const std::string& name, std::vector<uint8_t>& data, std::string& error) {
  M->spendSpan(kFileOpenNs);
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    error = "cannot open " + name + ": " + std::strerror(errno);
    M->log("\"event\":\"file-open-failed\",\"name\":" + jsonString(name));
    return false;
  }
  // A read error (a directory under the name, a failing disk) throws from
  // inside the stream buffer: it is a failure to report, not to crash on.
  bool read_ok = true;
  errno = 0;
  try {
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    read_ok = false;
  }
  if (!read_ok || in.bad()) {
    error = "cannot read " + name + (errno ? std::string(": ") + std::strerror(errno) : std::string());
    data.clear();
    return false;
  }
  M->log("\"event\":\"file-read\",\"name\":" + jsonString(name) + ",\"bytes\":" + std::to_string(data.size()));
  M->spendSpan(ns_t(data.size() / kDiskBytesPerSecond * 1e9));
  return true;
}

bool dosWriteFile(const std::string& name, const std::vector<uint8_t>& data, std::string& error) {
  M->spendSpan(kFileOpenNs);
  std::string tmp = name + ".$$$";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    error = "cannot create " + name + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    error = "cannot write " + name + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), name.c_str()) != 0) {
    error = "cannot replace " + name + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  M->log("\"event\":\"file-written\",\"name\":" + jsonString(name) + ",\"bytes\":" + std::to_string(data.size()));
  M->spendSpan(ns_t(data.size() / kDiskBytesPerSecond * 1e9));
  return true;
}

}  // namespace machine
