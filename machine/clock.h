// The machine's virtual clock: nanoseconds since power-on, the schedule of
// device events, and the speed profile that says what each piece of work costs.
//
// Time advances only as the program works through the machine: every bus
// access, port access, BIOS or DOS call and pause calls spend() with its cost
// from the SpeedProfile. When the time passes the earliest scheduled event,
// the machine runs the events that are due (retrace start, timer interrupt,
// keyboard byte, host sync) before the access completes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace machine {

using ns_t = uint64_t;  // virtual nanoseconds since power-on

constexpr ns_t kNsPerSecond = 1'000'000'000ull;

// What each kind of work costs, in virtual nanoseconds. The default is a
// 486DX2-66 with an 8-bit ISA VGA card: a byte to video memory ~0.2 us
// (wait states on the ISA bus), a port access ~1 us, a byte of RAM ~25 ns
// including the loop around it.
struct SpeedProfile {
  uint32_t ram_read_ns = 25;
  uint32_t ram_write_ns = 25;
  uint32_t vram_read_ns = 250;
  uint32_t vram_write_ns = 200;
  uint32_t port_ns = 1000;
  uint32_t bios_call_ns = 8000;    // entering and leaving an int 10h/16h service
  uint32_t dos_call_ns = 20000;    // an int 21h call through DOS's dispatcher
  uint32_t interrupt_ns = 3000;    // hardware interrupt entry and iret
  uint32_t rtl_call_ns = 1000;     // a call into the run-time library
  uint32_t real_op_ns = 2000;      // one real-number operation (x87 or emulated)

  // Returns this profile with every cost divided by factor (a faster machine
  // for factor > 1). Costs never drop below 1 ns.
  SpeedProfile scaled(double factor) const;
};

class Clock {
 public:
  using Callback = std::function<void(ns_t due_ns)>;
  using EventId = uint32_t;

  ns_t now_ns() const { return now_ns_; }

  // True once the time has reached the earliest scheduled event; the machine
  // then calls runDue(). Kept inline: it sits on every bus access.
  bool due() const { return now_ns_ >= next_due_ns_; }
  void advance(ns_t cost_ns) { now_ns_ += cost_ns; }

  // Moves the time forward to at_ns (never backward). Used by idle waits.
  void advanceTo(ns_t at_ns) {
    if (at_ns > now_ns_) now_ns_ = at_ns;
  }

  // Schedules cb at at_ns; returns an id that cancel() takes. Events at the
  // same time run in the order they were scheduled.
  EventId schedule(ns_t at_ns, Callback cb);
  void cancel(EventId id);

  // Runs every event whose time has come, earliest first. Called by the
  // machine when due() holds. An event may schedule others.
  void runDue();

  // The time of the earliest scheduled event (or ~0 when none).
  ns_t nextEventNs() const { return next_due_ns_; }

  // Forces the next due() to hold, so that the machine looks at its pending
  // interrupts at the next bus access (after sti, EOI or an unmask).
  void requestService() { next_due_ns_ = now_ns_; }
  ns_t nextScheduledNs() const;

 private:
  struct Event {
    ns_t at_ns;
    uint64_t seq;
    EventId id;
    Callback cb;
  };
  void recompute();

  ns_t now_ns_ = 0;
  ns_t next_due_ns_ = ~0ull;
  uint64_t seq_ = 0;
  EventId next_id_ = 1;
  std::vector<Event> events_;  // small: a handful of device events
};

}  // namespace machine
