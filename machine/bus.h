// The processor's bus as a program's accesses reach it: the memory, what
// each access costs in the machine's speed profile, and the clock every
// access spends. When the time passes the earliest scheduled event, the
// machine runs what is due (retrace start, timer interrupt, keyboard byte,
// host sync) before the access completes.
//
// The machine (machine.h) is the bus and everything behind the ports;
// programs reach the bus through runtime/pc.h, never the machine itself.
// Inline: every memory access of a program passes here.
#pragma once
#include <cstdint>

#include "machine/clock.h"
#include "machine/memory.h"

namespace machine {

class Bus {
 public:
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

  // Spends virtual time on work; runs due events and delivers interrupts.
  void spend(ns_t cost_ns) {
    clock.advance(cost_ns);
    if (__builtin_expect(clock.due(), 0)) service();
  }
  // Bulk bus work (block copies, the BIOS's glyph rows): how many accesses
  // of cost_ns each, at most `limit`, end before the machine's next event
  // and so may be done at once with their time spent in one step.
  uint32_t accessesBeforeEvent(ns_t cost_ns, uint32_t limit) const {
    const ns_t now = clock.now_ns(), due = clock.nextEventNs();
    if (due <= now || cost_ns == 0) return 0;
    if (now + cost_ns * limit < due) return limit;  // all of them: no division
    const ns_t fit = (due - 1 - now) / cost_ns;
    return fit < limit ? uint32_t(fit) : limit;
  }
  // Batched bus work in a program's loop (runtime/pc.h's BusRun): the bytes
  // of the linear span [lin, lin + size), lin not yet wrapped, when a loop
  // may reach them directly, that is when the span wraps nowhere (past the
  // end of the address space), lies in memory of one cost and, for writes,
  // is not ROM; cost_ns is then what one access of the kind costs there.
  // nullptr otherwise (the loop goes access by access).
  uint8_t* directSpan(uint32_t lin, uint32_t size, bool write, ns_t& cost_ns) {
    const uint32_t last = lin + size - 1;  // lin <= last: the span wraps where its last byte does
    if (size == 0 || memory.wrap(last) != last) return nullptr;
    const Page& first = pages_[lin >> 16];
    for (uint32_t k = (lin >> 16) + 1; k <= (last >> 16); ++k) {
      const Page& p = pages_[k];
      if (p.read_ns != first.read_ns || p.write_ns != first.write_ns || p.writable != first.writable) return nullptr;
    }
    if (write && !first.writable) return nullptr;
    cost_ns = write ? first.write_ns : first.read_ns;
    return memory.data() + lin;
  }
  // What a read of lin costs, for work that reads memory itself and
  // spends the time of its reads with the rest of its own (DOS's string
  // output, machine/bios.h's teletypeAtOnce).
  ns_t readCostNs(uint32_t lin) const { return pages_[memory.wrap(lin) >> 16].read_ns; }
  // Runs the events that are due and delivers pending interrupts (the
  // machine's part of an access that reaches an event).
  [[gnu::cold]] virtual void service() = 0;
  // How many times service() has run: where the count is the same after a
  // stretch of a program's work as before it, no event, interrupt or stop
  // came inside it (runtime/pc.h's pollWhile).
  uint64_t servicesRun() const { return services_run_; }

  Clock clock;
  Memory memory;

 protected:
  Bus() = default;
  virtual ~Bus() = default;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // What an access costs in each 64 KiB of the address space (RAM, video
  // memory or ROM, whose boundaries fall on 64 KiB), set by the machine
  // from its speed profile.
  struct Page {
    ns_t read_ns, write_ns;
    bool writable;
  };
  Page pages_[Memory::kSize >> 16] = {};
  uint64_t services_run_ = 0;  // counted by the machine's service()
};

// The bus the running program's accesses go to (set by the program loader,
// runtime/loader.h, for the length of a run).
extern Bus* g_bus;

}  // namespace machine
