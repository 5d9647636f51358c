// A Sound Blaster 16 compatible card: its DSP and its mixer chip behind the
// card's base port, the interrupt line and the DMA channel it is set to, and
// the card's FM ports, which reach the machine's OPL2 as on every Sound
// Blaster. This machine's card sits at base 220h, interrupt 5, DMA channel 1
// (MachineConfig can set others).
//
//   base+0x4  write: mixer register index
//   base+0x5  read/write: mixer register data
//               0x00 write: resets the mixer's registers
//               0x80 interrupt setup: bit 0 IRQ 2, 1 IRQ 5, 2 IRQ 7, 3 IRQ 10
//               0x81 DMA setup: bit 0 DMA 0, 1 DMA 1, 3 DMA 3, 5-7 DMA 5-7
//               0x82 interrupt status: bit 0 8-bit, bit 1 16-bit transfer
//               others: stored and read back (the volume registers)
//   base+0x6  write: DSP reset; 1 then 0 resets the DSP, which then puts
//             0xAA into its read buffer
//   base+0x8  OPL2 index / status (the same chip as port 0x388)
//   base+0x9  OPL2 data (the same chip as port 0x389)
//   base+0xA  read: DSP read data (the oldest byte in the read buffer)
//   base+0xC  write: DSP command or its data bytes; read: write status
//             (bit 7 clear: ready; this DSP is never busy)
//   base+0xE  read: read-buffer status (bit 7 set: a byte is waiting);
//             acknowledges the 8-bit interrupt
//   base+0xF  read: acknowledges the 16-bit interrupt
//
// DSP commands (data bytes after the command):
//   0x40 tc        output rate as a time constant: 1000000 / (256 - tc) Hz
//   0x41 hi lo     output rate in Hz (DSP 4.xx)
//   0x42 hi lo     input rate in Hz (stored; this card records nothing)
//   0xB0-0xBF mode lo hi   16-bit transfer, 0xC0-0xCF mode lo hi  8-bit
//                  transfer: bit 3 of the command set = input, bit 2 =
//                  auto-initialise; mode bit 4 = signed, bit 5 = stereo
//   0xD0 / 0xD4    pause / continue 8-bit output
//   0xD1 / 0xD3    speaker on / off;  0xD8 speaker status (0xFF on, 0x00 off)
//   0xD5 / 0xD6    pause / continue 16-bit output
//   0xD9 / 0xDA    end 16-bit / 8-bit auto-initialised output
//   0xE0 b         DSP identification: gives back b inverted
//   0xE1           version: 4, then 5 (DSP 4.05)
//   0xF2 / 0xF3    raise the 8-bit / 16-bit interrupt
// Other commands (direct output 0x10, the older transfers 0x14 and 0x24,
// ADPCM, MIDI) are taken with their data bytes and do nothing here.
//
// Quirk: the card's DMA transfers are not modelled byte by byte. Starting an
// output transfer opens the machine's sound stream in the transfer's format
// (rate, 8 or 16 bits, mono or stereo) and pausing or ending it closes it;
// what the stream carries comes from the sound kit's player, which renders
// straight into the machine's mixer for every span of virtual time (the
// samples a DMA buffer would have held, exact to the sample). No block-end
// interrupts are raised: the kit mixes from the timer interrupt. Input
// transfers are taken and record nothing.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>

#include "machine/audio.h"
#include "machine/pic.h"

namespace machine {

// How the card is set (its jumpers, or what its set-up program stored).
struct SoundCardConfig {
  uint16_t base_port = 0x220;
  uint8_t irq = 5;  // 2, 5, 7 or 10
  uint8_t dma = 1;  // 0, 1 or 3 (8-bit channels)
};

class SoundBlaster {
 public:
  // What the card tells the machine when its output starts (with the
  // transfer's format) and when it stops (nullptr).
  using OutputLine = std::function<void(const AudioFormat* format)>;

  SoundBlaster(const SoundCardConfig& config, Pic& pic);

  // Power-on: DSP and mixer reset, no output. Called by the machine.
  void reset();
  void setOutputLine(OutputLine line) { output_line_ = std::move(line); }

  const SoundCardConfig& config() const { return config_; }
  // Whether a port belongs to the card's DSP or mixer (base+4 to base+0xF,
  // the FM ports at base+8 and base+9 left out: the machine sends those to
  // its OPL2).
  bool owns(uint16_t port) const {
    const uint16_t at = uint16_t(port - config_.base_port);
    return at >= 0x4 && at <= 0xF && at != 0x8 && at != 0x9;
  }
  bool isFmPort(uint16_t port) const {
    const uint16_t at = uint16_t(port - config_.base_port);
    return at == 0x8 || at == 0x9;
  }

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  bool outputRunning() const { return output_running_; }
  bool speakerOn() const { return speaker_on_; }

 private:
  void writeMixerData(uint8_t value);
  uint8_t readMixerData() const;
  void writeDspReset(uint8_t value);
  void writeDspCommand(uint8_t value);
  void runCommand();
  void startOutput();
  void stopOutput();
  void raiseIrq(uint8_t status_bit);
  uint8_t irqSetupBits() const;
  uint8_t dmaSetupBits() const;

  SoundCardConfig config_;
  Pic& pic_;
  OutputLine output_line_;

  // The mixer chip.
  uint8_t mixer_index_ = 0;
  uint8_t mixer_regs_[256] = {};
  uint8_t irq_status_ = 0;

  // The DSP.
  bool reset_high_ = false;
  std::deque<uint8_t> read_buffer_;
  uint8_t last_read_ = 0xAA;
  uint8_t command_ = 0;
  uint8_t data_[3] = {};
  uint8_t data_have_ = 0, data_want_ = 0;
  bool speaker_on_ = false;
  uint32_t output_rate_hz_ = 22050;
  uint32_t input_rate_hz_ = 22050;
  AudioFormat output_format_;
  bool output_running_ = false;  // an output transfer has been started
  bool output_paused_ = false;
};

}  // namespace machine
