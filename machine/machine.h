// The virtual PC as a whole: memory, the devices behind the I/O ports, the
// interrupt system and the clock, wired together the way a 486 PC with a VGA
// card, a keyboard and an AdLib-compatible sound card has them.
//
// Programs never see this class: they use the free functions of runtime/pc.h
// and the run-time library (runtime/rtl.h), which reach the current machine.
// The hosts build a Machine, connect their HostLink, and run a program on it
// with the program loader (runtime/loader.h). The sound kit, a driver, comes
// in through its own door (soundkit/machine_door.h).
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
#include "machine/bus.h"
#include "machine/clock.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/mixer.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/realmode.h"
#include "machine/soundblaster.h"
#include "machine/vga.h"

namespace machine {

class Opl2;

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
  // A frame was shown (at the start of each retrace), for a host that
  // watches frames; asked at each retrace, just before.
  virtual void frame(const Frame&) {}
  virtual bool watchesFrames() const { return true; }
  // Called about once a display frame of virtual time and while the machine
  // idles: the window host paces virtual time against the wall clock and
  // passes host keys to the keyboard here.
  virtual void sync(ns_t) {}
  // The BIOS waits for a key and none is in its buffer.
  virtual void waitingForKey() {}
  // One machine event for the event log, as the fields of a JSON object
  // (without braces), e.g. "\"event\":\"mode\",\"mode\":19".
  virtual void log(const std::string&) {}
  // Whether the host keeps that log at all; one that does not is not sent
  // it, and the machine does not put its lines together. Asked at each
  // event.
  virtual bool keepsLog() const { return true; }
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
  DosFolders dos;              // the host folders behind DOS's files (machine/dos.h)
};

class Machine : public Bus {
 public:
  using Routine = std::function<void(Regs&)>;

  Machine(const MachineConfig& config, HostLink* host);
  ~Machine() override;

  // --- the bus: read8, write8, spend, accessesBeforeEvent (bus.h) ---
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  // Reads the port until (value & mask) == want, exactly as the loop
  //   do v = in(port); while ((v & mask) != want);
  // does, read for read in virtual time, and returns the last value read.
  // On input status 1 (0x3DA) the reads between two events that only see
  // the status are answered at once: the clock moves straight to the first
  // read that finds the bits wanted, or to the read that reaches the next
  // event, which goes through in() (pc::inUntil, the retrace waits).
  uint8_t inUntil(uint16_t port, uint8_t mask, uint8_t want);
  // Like spend(), for bulk work: advances in steps so that every event and
  // interrupt inside the span happens at its own time.
  void spendSpan(ns_t cost_ns);
  [[gnu::cold]] void service() override;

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
  // Ends the sound stream at the end of a run (the program loader, and the
  // host when a run stops early). A run in which nothing ever sounded still
  // gives its listeners the stream: silence, in the default format, for its
  // length.
  void finishSound();
  // A host asks the program to end (window closed, Ctrl+C): recorded here;
  // the host drives the program's own way out.
  void requestStop(const std::string& reason);
  bool stopRequested() const { return stop_requested_; }
  // Ends the run at once with HostStop at the next bus access.
  void forceStop(const std::string& reason);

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
  HostLink* host_;
  HostLink null_host_;
  std::unique_ptr<Opl2> opl2_;
  bool if_ = true;
  bool in_events_ = false;
  uint8_t port61_ = 0;
  std::unordered_map<uint32_t, Routine> routines_;
  // intr()'s look-up of each vector's routine, by the address it held.
  struct VectorRoutine {
    uint32_t lin = ~0u;
    Routine* routine = nullptr;
  };
  VectorRoutine vector_routines_[256];
  std::unordered_map<void (*)(), FarPtr> code_pointers_;
  uint16_t next_code_ofs_ = 0x0100;
  ns_t last_status_read_end_ns_ = ~ns_t(0);
  uint8_t last_status_value_ = 0;
  bool stop_requested_ = false;
  std::string force_stop_;
  AudioFormat default_audio_;
};

// A text as a JSON string literal, quotes included, with quotes,
// backslashes and control characters escaped: for the fields of the event
// log (the machine's own events and the hosts') and the page's results.
std::string jsonString(const std::string& text);

// The machine the running program talks to (set by the program loader,
// runtime/loader.h, for the length of a run).
extern Machine* g_machine;

}  // namespace machine
