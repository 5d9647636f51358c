// The 8259A programmable interrupt controller (the master; IRQ 0-7).
//
//   port 0x20  write: OCW2 (0x20 = non-specific end of interrupt), OCW3
//                     (0x0A / 0x0B select IRR / ISR for the next read),
//                     ICW1 (bit 4 set) starts a re-initialisation
//              read:  IRR or ISR, as OCW3 last selected
//   port 0x21  read/write: interrupt mask register (bit n masks IRQ n);
//              during initialisation, ICW2-ICW4
//
// The BIOS programs it once at power-on: vector base 08h, edge triggered,
// fully nested. IRQ 0 (timer) is the highest priority, IRQ 7 the lowest.
#pragma once
#include <cstdint>

namespace machine {

class Pic {
 public:
  // Devices call raise() on a rising edge of their interrupt line.
  void raise(uint8_t irq) { irr_ |= uint8_t(1u << irq); }

  // The machine asks, between two bus accesses with interrupts enabled,
  // whether an IRQ should be delivered now; acknowledge() then marks it in
  // service and returns its vector (08h + irq).
  bool pending() const { return (irr_ & ~imr_) != 0 && deliverable() >= 0; }
  uint8_t acknowledge();

  uint8_t readCommand() const { return read_isr_ ? isr_ : irr_; }
  void writeCommand(uint8_t value);
  uint8_t readMask() const { return imr_; }
  void writeMask(uint8_t value);

  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }

 private:
  int deliverable() const;

  uint8_t irr_ = 0;   // requests waiting
  uint8_t isr_ = 0;   // in service, waiting for end of interrupt
  uint8_t imr_ = 0;   // masked lines
  bool read_isr_ = false;
  uint8_t init_step_ = 0;  // ICW2..ICW4 still to come after an ICW1
  bool expect_icw4_ = false;
  uint8_t vector_base_ = 0x08;
};

}  // namespace machine
