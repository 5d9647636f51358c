#include "machine/soundblaster.h"

#include <cstring>

namespace machine {

namespace {

// Mixer registers with a meaning of their own here.
constexpr uint8_t kMixerReset = 0x00, kIrqSetup = 0x80, kDmaSetup = 0x81, kIrqStatus = 0x82;

// The volume registers a mixer reset sets (the SB16's power-on levels:
// master, voice, FM and CD at about three quarters).
constexpr struct {
  uint8_t reg, value;
} kMixerDefaults[] = {
    {0x04, 0xCC}, {0x22, 0xCC}, {0x26, 0xCC}, {0x28, 0x00}, {0x2E, 0x00},
    {0x30, 0xC0}, {0x31, 0xC0}, {0x32, 0xC0}, {0x33, 0xC0}, {0x34, 0xC0}, {0x35, 0xC0},
};

// How many data bytes follow a DSP command.
uint8_t DataBytesOf(uint8_t command) {
  if (command >= 0xB0 && command <= 0xCF) return 3;  // mode, length low, length high
  switch (command) {
    case 0x40: case 0xE0: case 0x10: return 1;
    case 0x41: case 0x42: case 0x14: case 0x24: return 2;
    default: return 0;
  }
}

}  // namespace

SoundBlaster::SoundBlaster(const SoundCardConfig& config, Pic& pic) : config_(config), pic_(pic) { reset(); }

void SoundBlaster::reset() {
  stopOutput();
  std::memset(mixer_regs_, 0, sizeof mixer_regs_);
  for (const auto& d : kMixerDefaults) mixer_regs_[d.reg] = d.value;
  mixer_index_ = 0;
  irq_status_ = 0;
  reset_high_ = false;
  read_buffer_.clear();
  last_read_ = 0xAA;
  command_ = 0;
  data_have_ = data_want_ = 0;
  speaker_on_ = false;
  output_rate_hz_ = input_rate_hz_ = 22050;
  output_paused_ = false;
}

uint8_t SoundBlaster::irqSetupBits() const {
  switch (config_.irq) {
    case 2: return 0x01;
    case 5: return 0x02;
    case 7: return 0x04;
    case 10: return 0x08;
    default: return 0x00;
  }
}

uint8_t SoundBlaster::dmaSetupBits() const { return config_.dma < 8 ? uint8_t(1u << config_.dma) : 0; }

uint8_t SoundBlaster::read(uint16_t port) {
  switch (uint16_t(port - config_.base_port)) {
    case 0x5: return readMixerData();
    case 0xA:
      if (!read_buffer_.empty()) {
        last_read_ = read_buffer_.front();
        read_buffer_.pop_front();
      }
      return last_read_;  // an empty buffer reads the last byte again
    case 0xC: return 0x7F;
    case 0xE:
      irq_status_ &= uint8_t(~0x01);
      return read_buffer_.empty() ? 0x7F : 0xFF;
    case 0xF:
      irq_status_ &= uint8_t(~0x02);
      return 0xFF;
    default: return 0xFF;  // write-only ports
  }
}

void SoundBlaster::write(uint16_t port, uint8_t value) {
  switch (uint16_t(port - config_.base_port)) {
    case 0x4: mixer_index_ = value; break;
    case 0x5: writeMixerData(value); break;
    case 0x6: writeDspReset(value); break;
    case 0xC: writeDspCommand(value); break;
    default: break;  // read-only ports
  }
}

uint8_t SoundBlaster::readMixerData() const {
  switch (mixer_index_) {
    case kIrqSetup: return irqSetupBits();
    case kDmaSetup: return dmaSetupBits();
    case kIrqStatus: return irq_status_;
    default: return mixer_regs_[mixer_index_];
  }
}

void SoundBlaster::writeMixerData(uint8_t value) {
  switch (mixer_index_) {
    case kMixerReset: {
      std::memset(mixer_regs_, 0, sizeof mixer_regs_);
      for (const auto& d : kMixerDefaults) mixer_regs_[d.reg] = d.value;
      break;
    }
    case kIrqSetup:
    case kDmaSetup:
      // Quirk: a real SB16 takes its interrupt and DMA channel from these two
      // registers; this card keeps the machine's settings, as a card set by
      // jumpers does.
      break;
    case kIrqStatus: break;  // read-only
    default: mixer_regs_[mixer_index_] = value; break;
  }
}

void SoundBlaster::writeDspReset(uint8_t value) {
  const bool high = value & 1;
  if (reset_high_ && !high) {
    // The falling edge: the DSP starts again and answers 0xAA.
    stopOutput();
    command_ = 0;
    data_have_ = data_want_ = 0;
    speaker_on_ = false;
    output_paused_ = false;
    read_buffer_.assign(1, 0xAA);
  }
  reset_high_ = high;
}

void SoundBlaster::writeDspCommand(uint8_t value) {
  if (data_want_ > data_have_) {
    data_[data_have_++] = value;
    if (data_have_ == data_want_) runCommand();
    return;
  }
  command_ = value;
  data_have_ = 0;
  data_want_ = DataBytesOf(value);
  if (data_want_ == 0) runCommand();
}

void SoundBlaster::runCommand() {
  const uint8_t c = command_;
  data_want_ = data_have_ = 0;
  if (c >= 0xB0 && c <= 0xCF) {
    const bool input = c & 0x08;
    if (input) return;  // recording: taken, nothing recorded
    const uint8_t mode = data_[0];
    output_format_.rate_hz = output_rate_hz_;
    output_format_.bits = c < 0xC0 ? 16 : 8;
    output_format_.channels = (mode & 0x20) ? 2 : 1;
    output_paused_ = false;
    startOutput();
    return;
  }
  switch (c) {
    case 0x40: output_rate_hz_ = 1000000u / (256u - data_[0]); break;
    case 0x41: output_rate_hz_ = uint32_t(data_[0]) << 8 | data_[1]; break;
    case 0x42: input_rate_hz_ = uint32_t(data_[0]) << 8 | data_[1]; break;
    case 0xD0:
    case 0xD5:
      if (output_running_ && !output_paused_) {
        output_paused_ = true;
        if (output_line_) output_line_(nullptr);
      }
      break;
    case 0xD4:
    case 0xD6:
      if (output_running_ && output_paused_) {
        output_paused_ = false;
        if (output_line_) output_line_(&output_format_);
      }
      break;
    case 0xD1: speaker_on_ = true; break;
    case 0xD3: speaker_on_ = false; break;
    case 0xD8: read_buffer_.push_back(speaker_on_ ? 0xFF : 0x00); break;
    case 0xD9:
    case 0xDA: stopOutput(); break;
    case 0xE0: read_buffer_.push_back(uint8_t(~data_[0])); break;
    case 0xE1:
      read_buffer_.push_back(4);
      read_buffer_.push_back(5);
      break;
    case 0xF2: raiseIrq(0x01); break;
    case 0xF3: raiseIrq(0x02); break;
    default: break;  // direct output, ADPCM and the rest: taken, no effect here
  }
}

void SoundBlaster::startOutput() {
  if (output_running_ && output_line_) output_line_(nullptr);
  output_running_ = true;
  if (output_line_) output_line_(&output_format_);
}

void SoundBlaster::stopOutput() {
  if (!output_running_) return;
  output_running_ = false;
  const bool was_sounding = !output_paused_;
  output_paused_ = false;
  if (was_sounding && output_line_) output_line_(nullptr);
}

void SoundBlaster::raiseIrq(uint8_t status_bit) {
  irq_status_ |= status_bit;
  // IRQ 2 arrives through the cascade as IRQ 9 and IRQ 10 on the second
  // controller; this machine has only the first, so only 5 and 7 reach it.
  if (config_.irq == 5 || config_.irq == 7) pic_.raise(config_.irq);
}

}  // namespace machine
