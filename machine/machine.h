// The virtual PC as a whole: memory, the devices behind the I/O ports, the
// interrupt system and the clock, wired together the way a 486 PC with a VGA
// card, a keyboard and an AdLib-compatible sound card has them.
//
// Programs never see this class: they use the free functions of machine/pc.h
// and the run-time library (machine/rtl.h), which reach the current machine.
// The hosts build a Machine, connect their HostLink, and run a program on it
// with runProgram().
//
// Ports owned here:
//   0x20-0x21 Pic, 0x40-0x43 Pit, 0x60/0x64 Keyboard, 0x61 system control
//   port B (speaker gate bits are stored; no speaker is modelled),
//   0x388-0x389 Opl2, 0x3C0-0x3DA Vga, the sound card's ports (SoundBlaster:
//   base+4 to base+0xF; its FM ports base+8 and base+9 reach the Opl2).
//   Reads of ports nothing owns give 0xFF.
//
// Interrupts: the vector table at 0000:0000 holds far pointers. BIOS, DOS and
// the programs' own handlers are native routines registered at addresses;
// calling a vector runs whatever routine its far pointer names. Hardware
// interrupts are delivered between two bus accesses when the interrupt flag
// is set and the line is unmasked at the Pic, on the program's own thread.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "machine/audio.h"
#include "machine/clock.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/mixer.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/soundblaster.h"
#include "machine/vga.h"

namespace machine {

class Opl2;

// The 8086 register set as software interrupts see it.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;
  static constexpr uint16_t kCarry = 0x0001, kZero = 0x0040, kInterrupt = 0x0200;
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
  void setBl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void setCh(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
  void setCl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
  void setDh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
  void setDl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
  bool zero() const { return flags & kZero; }
  bool carry() const { return flags & kCarry; }
  void setFlag(uint16_t f, bool on) { flags = on ? uint16_t(flags | f) : uint16_t(flags & ~f); }
};

// Thrown through the program's stack when it ends through DOS (function 4Ch
// or a Ctrl-C/Ctrl-Break termination); runProgram() catches it.
struct ProgramExit {
  uint8_t code;
};

// A fault of the virtual PC: a program did something no PC would survive
// (called a vector that points at no code, halted with interrupts off, asked
// for a BIOS or DOS service this PC does not provide). The host reports it.
struct MachineFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown through the program's stack when the host must stop the run at
// once (the --until limit, or a program that ignores the request to end).
struct HostStop {
  std::string reason;
};

// What the machine asks of its host.
class HostLink {
 public:
  virtual ~HostLink() = default;
  // A frame was shown (at the start of each retrace).
  virtual void frame(const Frame&) {}
  // Called about once a display frame of virtual time and while the machine
  // idles: the window host paces virtual time against the wall clock and
  // passes host keys to the keyboard here.
  virtual void sync(ns_t) {}
  // The BIOS waits for a key and none is in its buffer.
  virtual void waitingForKey() {}
  // One machine event for the event log, as the fields of a JSON object
  // (without braces), e.g. "\"event\":\"mode\",\"mode\":19".
  virtual void log(const std::string&) {}
  // Where the machine's sound stream goes (nullptr: nowhere). Asked when the
  // stream opens; what the host routes it to never changes the run.
  virtual AudioSink* audioSink() { return nullptr; }
};

struct MachineConfig {
  SpeedProfile speed;        // before --speed scaling
  double speed_factor = 1.0;
  uint32_t start_seconds = 12 * 3600;  // time of day at power-on
  uint16_t heap_end_seg = Memory::kHeapEndSeg;
  AudioFormat default_audio;  // used when sound starts without a device being opened
  SoundCardConfig sound_card;  // the Sound Blaster's port, interrupt and DMA channel
};

class Machine {
 public:
  using Routine = std::function<void(Regs&)>;

  Machine(const MachineConfig& config, HostLink* host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- the bus (inline: every access of a program passes here) ---
  uint8_t read8(uint32_t lin) {
    lin = memory.wrap(lin);
    spend(pages_[lin >> 16].read_ns);
    return memory.data()[lin];
  }
  void write8(uint32_t lin, uint8_t v) {
    lin = memory.wrap(lin);
    const Page& page = pages_[lin >> 16];
    spend(page.write_ns);
    if (page.writable) memory.data()[lin] = v;
  }
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);

  // Spends virtual time on work; runs due events and delivers interrupts.
  void spend(ns_t cost_ns) {
    clock.advance(cost_ns);
    if (__builtin_expect(clock.due(), 0)) service();
  }
  // Like spend(), for bulk work: advances in steps so that every event and
  // interrupt inside the span happens at its own time.
  void spendSpan(ns_t cost_ns);
  // Bulk bus work (block copies, the BIOS's glyph rows): how many accesses
  // of cost_ns each, at most `limit`, end before the machine's next event
  // and so may be done at once with their time spent in one step.
  uint32_t accessesBeforeEvent(ns_t cost_ns, uint32_t limit) const {
    const ns_t now = clock.now_ns(), due = clock.nextEventNs();
    if (due <= now || cost_ns == 0) return 0;
    const ns_t fit = (due - 1 - now) / cost_ns;
    return fit < limit ? uint32_t(fit) : limit;
  }
  [[gnu::cold]] void service();

  // HLT: waits for the next event (an interrupt) with interrupts enabled.
  void idle();
  // A pause of real duration independent of the machine's speed.
  void pauseNs(ns_t ns);

  // --- interrupts ---
  void intr(uint8_t n, Regs& regs);  // INT n
  void cli() { if_ = false; }
  void sti();
  bool interruptsEnabled() const { return if_; }
  FarPtr vector(uint8_t n) const;
  void setVector(uint8_t n, FarPtr p);
  // Registers native code at a far address (BIOS, DOS, program handlers).
  void installRoutine(FarPtr at, Routine routine);
  // The far address of a program procedure, registering it on first use in
  // the program's code segment (what @Proc gives in the programs' language).
  FarPtr codePointer(void (*procedure)());
  // Runs the routine a far pointer names (a far call or an interrupt's body).
  void callRoutine(FarPtr at, Regs& regs, const char* what);

  // --- host side ---
  HostLink& host() { return *host_; }
  void log(const std::string& fields);
  const SpeedProfile& speed() const { return speed_; }
  double seconds() const { return double(clock.now_ns()) / 1e9; }
  Opl2& opl2() { return *opl2_; }
  // Renders the sound up to now (before a source changes what it plays).
  void flushAudio() { mixer.advanceTo(clock.now_ns()); }
  // Ends the sound stream at the end of a run (runProgram, and the host when
  // a run stops early). A run in which nothing ever sounded still gives its
  // listeners the stream: silence, in the default format, for its length.
  void finishSound();
  // A host asks the program to end (window closed, Ctrl+C): recorded here;
  // the host drives the program's own way out.
  void requestStop(const std::string& reason);
  bool stopRequested() const { return stop_requested_; }
  // Ends the run at once with HostStop at the next bus access.
  void forceStop(const std::string& reason);

  Clock clock;
  Memory memory;
  Pic pic;
  Pit pit;
  Vga vga;
  Keyboard keyboard;
  Mixer mixer;
  SoundBlaster sound_card;

 private:
  void deliverInterrupts();
  void writeOplData(uint8_t value);

  SpeedProfile speed_;
  // What an access costs in each 64 KiB of the address space (RAM, video
  // memory or ROM, whose boundaries fall on 64 KiB), from speed_.
  struct Page {
    ns_t read_ns, write_ns;
    bool writable;
  };
  Page pages_[Memory::kSize >> 16];
  HostLink* host_;
  HostLink null_host_;
  std::unique_ptr<Opl2> opl2_;
  bool if_ = true;
  bool in_events_ = false;
  uint8_t port61_ = 0;
  std::unordered_map<uint32_t, Routine> routines_;
  std::unordered_map<void (*)(), FarPtr> code_pointers_;
  uint16_t next_code_ofs_ = 0x0100;
  ns_t last_status_read_end_ns_ = ~ns_t(0);
  uint8_t last_status_value_ = 0;
  bool stop_requested_ = false;
  std::string force_stop_;
  AudioFormat default_audio_;
};

// The machine the running program talks to (set by runProgram).
extern Machine* g_machine;

// Runs a program's main procedure on the machine: sets up the BIOS, DOS and
// run-time library, calls main, and returns the exit code it ended with.
// A MachineFault or HostStop propagates to the host.
uint8_t runProgram(Machine& machine, const std::function<void()>& main);

}  // namespace machine
