#include "machine/machine.h"

#include <cstdio>

#include "machine/bios.h"
#include "machine/dos.h"
#include "machine/opl2.h"

namespace machine {

Machine* g_machine = nullptr;
Bus* g_bus = nullptr;

Machine::Machine(const MachineConfig& config, HostLink* host)
    : pit(clock, pic),
      vga(clock, memory),
      keyboard(clock, pic),
      sound_card(config.sound_card, pic),
      speed_(config.speed.scaled(config.speed_factor)),
      host_(host ? host : &null_host_) {
  static_assert(Memory::kVideoStart % 0x10000 == 0 && Memory::kVideoEnd % 0x10000 == 0 &&
                Memory::kRomStart % 0x10000 == 0 && Memory::kSize % 0x10000 == 0);
  for (uint32_t k = 0; k < (Memory::kSize >> 16); ++k) {
    const uint32_t lin = k << 16;
    const bool video = Memory::isVideo(lin);
    pages_[k] = {video ? speed_.vram_read_ns : speed_.ram_read_ns, video ? speed_.vram_write_ns : speed_.ram_write_ns,
                 !Memory::isRom(lin)};
  }
  memory.setHeapEnd(config.heap_end_seg);
  opl2_ = std::make_unique<Opl2>(clock);
  mixer.addSource(opl2_.get());
  // The card's output is the machine's sound stream: a transfer started opens
  // it in the transfer's format, a transfer paused or ended closes it.
  sound_card.setOutputLine([this](const AudioFormat* format) {
    if (format) mixer.open(*format, host_->audioSink(), clock.now_ns());
    else mixer.close(clock.now_ns());
  });
  vga.setFrameSink(
      [this](const Frame* f) {
        mixer.advanceTo(clock.now_ns());
        if (f) host_->frame(*f);
        host_->sync(clock.now_ns());
      },
      [this] { return host_->watchesFrames(); });
  pit.reset();
  vga.reset();
  sound_card.reset();
  keyboard.reset();
  installBios(*this, config.start_seconds);
  installDos(*this, config.dos);
  default_audio_ = config.default_audio;
}

Machine::~Machine() {
  // The mixing thread goes before the sources it renders.
  try {
    mixer.setBackground(false);
  } catch (...) {
    // Nothing more of the run's sound is wanted.
  }
  if (g_machine == this) g_machine = nullptr;
  if (g_bus == this) g_bus = nullptr;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (uint8_t(c) < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", unsigned(uint8_t(c)));
          out += u;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void Machine::log(const std::string& fields) {
  if (!host_->keepsLog()) return;
  char t[48];
  std::snprintf(t, sizeof t, "\"t\":%.6f,", seconds());
  host_->log(t + fields);
}

void Machine::finishSound() {
  const ns_t now = clock.now_ns();
  if (!mixer.started()) mixer.open(default_audio_, host_->audioSink(), now);
  mixer.finish(now);
}

void Machine::service() {
  ++services_run_;
  if (!force_stop_.empty()) {
    std::string reason = force_stop_;
    force_stop_.clear();
    throw HostStop{reason};
  }
  if (!in_events_) {
    in_events_ = true;
    clock.runDue();
    in_events_ = false;
  }
  deliverInterrupts();
}

void Machine::deliverInterrupts() {
  while (if_ && pic.pending()) {
    uint8_t vec = pic.acknowledge();
    if_ = false;
    clock.advance(speed_.interrupt_ns);
    Regs regs;
    callRoutine(vector(vec), regs, "hardware interrupt");
    if_ = true;  // IRET restores the flags the interrupt found
  }
}

void Machine::spendSpan(ns_t cost_ns) {
  ns_t end = clock.now_ns() + cost_ns;
  while (clock.now_ns() < end) {
    ns_t next = std::min(end, clock.nextEventNs());
    clock.advanceTo(next);
    if (clock.due()) service();
  }
}

void Machine::idle() {
  if (!if_) throw MachineFault("the processor halted with interrupts disabled");
  ns_t next = clock.nextEventNs();
  if (next == ~0ull) throw MachineFault("the processor halted with nothing left to wake it");
  clock.advanceTo(next);
  service();
}

void Machine::pauseNs(ns_t ns) { spendSpan(ns); }

void Machine::sti() {
  if_ = true;
  if (pic.pending()) clock.requestService();
}

FarPtr Machine::vector(uint8_t n) const {
  return FarPtr{memory.raw16(n * 4u + 2), memory.raw16(n * 4u)};
}

void Machine::setVector(uint8_t n, FarPtr p) {
  memory.setRaw16(n * 4u, p.ofs);
  memory.setRaw16(n * 4u + 2, p.seg);
}

void Machine::installRoutine(FarPtr at, Routine routine) {
  routines_[memory.linear(at.seg, at.ofs)] = std::move(routine);
}

FarPtr Machine::codePointer(void (*procedure)()) {
  auto it = code_pointers_.find(procedure);
  if (it != code_pointers_.end()) return it->second;
  FarPtr at{0x0800, next_code_ofs_};
  next_code_ofs_ = uint16_t(next_code_ofs_ + 0x10);
  installRoutine(at, [procedure](Regs&) { procedure(); });
  code_pointers_[procedure] = at;
  return at;
}

void Machine::callRoutine(FarPtr at, Regs& regs, const char* what) {
  auto it = routines_.find(memory.linear(at.seg, at.ofs));
  if (it == routines_.end()) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "%s: control went to %04X:%04X, where there is no code", what, at.seg,
                  at.ofs);
    throw MachineFault(msg);
  }
  it->second(regs);
}

void Machine::intr(uint8_t n, Regs& regs) {
  spend(speed_.interrupt_ns);
  bool saved_if = if_;
  if_ = false;  // INT clears IF; the handler may STI
  const FarPtr at = vector(n);
  // The routine the vector named last time, while it names the same
  // address (routines are never removed, so the pointer stays good).
  const uint32_t lin = memory.linear(at.seg, at.ofs);
  VectorRoutine& last = vector_routines_[n];
  if (last.lin != lin || !last.routine) {
    auto it = routines_.find(lin);
    last = it != routines_.end() ? VectorRoutine{lin, &it->second} : VectorRoutine{};
  }
  if (last.routine) {
    (*last.routine)(regs);
  } else {
    char what[24];  // named only for the fault: INT is called thousands of times a second
    std::snprintf(what, sizeof what, "int %02Xh", n);
    callRoutine(at, regs, what);
  }
  if_ = saved_if;
  if (if_ && pic.pending()) clock.requestService();
}

void Machine::requestStop(const std::string& reason) {
  if (stop_requested_) return;
  stop_requested_ = true;
  log("\"event\":\"stop-request\",\"reason\":" + jsonString(reason));
}

void Machine::forceStop(const std::string& reason) {
  force_stop_ = reason.empty() ? "stopped" : reason;
  clock.requestService();
}

uint8_t Machine::in(uint16_t port) {
  spend(speed_.port_ns);
  switch (port) {
    case 0x20: return pic.readCommand();
    case 0x21: return pic.readMask();
    case 0x40: case 0x41: case 0x42: return pit.readCount(uint8_t(port - 0x40));
    case 0x60: return keyboard.readData();
    case 0x61: return port61_;
    case 0x64: return keyboard.readStatus();
    case 0x388: return opl2_->readStatus();
    case 0x389: return 0xFF;  // the data port is write-only
    case 0x3C0: return vga.readAttribute();
    case 0x3C7: return vga.readDacState();
    case 0x3C8: return vga.readDacWriteIndex();
    case 0x3C9: return vga.readDacData();
    case 0x3D4: return vga.readCrtcIndex();
    case 0x3D5: return vga.readCrtcData();
    case 0x3DA: {
      // A program that does nothing but poll this register (no other bus
      // work, so no virtual time passes between two reads) sees the same
      // value read after read until the status changes. When a read gives
      // what the previous one gave, it is moved to the last read time before
      // the next change (or before the next event), in whole port access
      // times: the value is the same, and the next read lands on the first
      // read at or after the change, as the loop would have got there read
      // by read.
      ns_t now = clock.now_ns();
      ns_t cost = speed_.port_ns ? speed_.port_ns : 1;
      uint8_t v = vga.readInputStatus1();
      if (now - cost == last_status_read_end_ns_ && v == last_status_value_) {
        ns_t limit = std::min(vga.nextStatusChange(now), clock.nextEventNs());
        if (limit > now + cost) clock.advance(((limit - now - 1) / cost) * cost);
      }
      last_status_read_end_ns_ = clock.now_ns();
      last_status_value_ = v;
      return v;
    }
    default:
      if (sound_card.owns(port)) return sound_card.read(port);
      if (sound_card.isFmPort(port)) return port & 1 ? 0xFF : opl2_->readStatus();
      return 0xFF;
  }
}

uint8_t Machine::inUntil(uint16_t port, uint8_t mask, uint8_t want) {
  const ns_t cost = speed_.port_ns;
  // The first read, and each read that reaches an event, go through in().
  uint8_t v = in(port);
  while ((v & mask) != want) {
    const ns_t now = clock.now_ns();
    // Straight on from this loop's own read that did not find the bits (and
    // nothing since), the reads that end before the next event see nothing
    // but the status, read after read, as in() would give them (its
    // repeated-value shortcut included): the first of them to find the bits
    // ends the loop, or the clock moves on to the last of them.
    if (port == 0x3DA && cost != 0 && last_status_read_end_ns_ == now) {
      const ns_t due = clock.nextEventNs();
      const uint64_t quiet = due > now ? (due - 1 - now) / cost : 0;
      uint64_t i = 1;
      while (i <= quiet) {
        const ns_t match = vga.firstStatusMatch(now + i * cost, mask, want);
        if (match == ~ns_t(0)) break;
        i = (match - now + cost - 1) / cost;  // the first read at or after it
        if (i > quiet) break;
        if ((vga.inputStatus(now + i * cost) & mask) == want) {
          clock.advance(i * cost);
          v = vga.readInputStatus1();
          last_status_read_end_ns_ = clock.now_ns();
          last_status_value_ = v;
          return v;
        }
        ++i;  // the bits showed for less than a read's time, between two reads
      }
      if (quiet > 0) {
        clock.advance(quiet * cost);
        last_status_read_end_ns_ = clock.now_ns();
        last_status_value_ = vga.readInputStatus1();
      }
    }
    v = in(port);
  }
  return v;
}

void Machine::out(uint16_t port, uint8_t value) {
  spend(speed_.port_ns);
  switch (port) {
    case 0x20: pic.writeCommand(value); clock.requestService(); break;
    case 0x21: pic.writeMask(value); clock.requestService(); break;
    case 0x40: case 0x41: case 0x42: pit.writeCount(uint8_t(port - 0x40), value); break;
    case 0x43: pit.writeControl(value); break;
    case 0x61: port61_ = value; break;
    case 0x388: opl2_->writeAddress(value); break;
    case 0x389: writeOplData(value); break;
    case 0x3C0: vga.writeAttribute(value); break;
    case 0x3C7: vga.writeDacReadIndex(value); break;
    case 0x3C8: vga.writeDacWriteIndex(value); break;
    case 0x3C9: vga.writeDacData(value); break;
    case 0x3D4: vga.writeCrtcIndex(value); break;
    case 0x3D5: vga.writeCrtcData(value); break;
    default:
      if (sound_card.owns(port)) sound_card.write(port, value);
      else if (sound_card.isFmPort(port)) (port & 1) ? writeOplData(value) : opl2_->writeAddress(value);
      break;  // nothing else answers on this port
  }
}

void Machine::writeOplData(uint8_t value) {
  // The chip sounds from its first write on: the stream opens then if no
  // one opened it before.
  if (!mixer.started()) mixer.open(default_audio_, host_->audioSink(), clock.now_ns());
  opl2_->writeData(value);
}

}  // namespace machine
