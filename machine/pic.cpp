#include "machine/pic.h"

namespace machine {

int Pic::deliverable() const {
  uint8_t ready = irr_ & ~imr_;
  for (int irq = 0; irq < 8; ++irq) {
    uint8_t bit = uint8_t(1u << irq);
    if (isr_ & bit) return -1;  // fully nested: nothing below an IRQ in service
    if (ready & bit) return irq;
  }
  return -1;
}

uint8_t Pic::acknowledge() {
  int irq = deliverable();
  if (irq < 0) return 0xFF;
  uint8_t bit = uint8_t(1u << irq);
  irr_ &= ~bit;
  isr_ |= bit;
  return uint8_t(vector_base_ + irq);
}

void Pic::writeCommand(uint8_t value) {
  if (value & 0x10) {  // ICW1
    init_step_ = 2;
    expect_icw4_ = value & 0x01;
    imr_ = 0;
    isr_ = 0;
    read_isr_ = false;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3
    if (value & 0x02) read_isr_ = value & 0x01;
    return;
  }
  // OCW2
  uint8_t op = value >> 5;
  if (op == 1) {  // non-specific EOI: clear the highest-priority bit in service
    for (int irq = 0; irq < 8; ++irq)
      if (isr_ & (1u << irq)) {
        isr_ &= uint8_t(~(1u << irq));
        break;
      }
  } else if (op == 3) {  // specific EOI
    isr_ &= uint8_t(~(1u << (value & 7)));
  }
  // Quirk: rotation commands (op 4-7) are accepted and have no effect; the
  // BIOS's fixed priority stays in force.
}

void Pic::writeMask(uint8_t value) {
  if (init_step_ == 2) {  // ICW2: vector base
    vector_base_ = value & 0xF8;
    init_step_ = 3;
    return;
  }
  if (init_step_ == 3) {  // ICW3 (cascade) is meaningless for a lone master
    init_step_ = expect_icw4_ ? 4 : 0;
    return;
  }
  if (init_step_ == 4) {  // ICW4: 8086 mode; auto-EOI is not modelled
    init_step_ = 0;
    return;
  }
  imr_ = value;
}

}  // namespace machine
