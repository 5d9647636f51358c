// The Sound Blaster card through its ports, as a driver sees it: the DSP's
// reset handshake and commands, the mixer chip's setup registers, and the
// machine's sound stream opened and closed by output transfers.
#include <gtest/gtest.h>

#include "common/program_test.h"
#include "runtime/rtl.h"

namespace {

class SoundBlasterTest : public testing_pc::ProgramTest {};

class CountingSink : public machine::AudioSink {
 public:
  void open(const machine::AudioFormat& f) override {
    format = f;
    ++opens;
  }
  void write(const uint8_t*, size_t n) override { bytes += n; }
  void close() override {}
  machine::AudioFormat format;
  int opens = 0;
  size_t bytes = 0;
};

// Waits for a byte in the DSP's read buffer; 0x100 when none comes.
uint16_t DspRead(uint16_t base) {
  for (int i = 0; i < 100; ++i)
    if (pc::in(uint16_t(base + 0xE)) & 0x80) return pc::in(uint16_t(base + 0xA));
  return 0x100;
}

void DspWrite(uint16_t base, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) {
    EXPECT_EQ(pc::in(uint16_t(base + 0xC)) & 0x80, 0);  // never busy
    pc::out(uint16_t(base + 0xC), b);
  }
}

uint16_t ResetDsp(uint16_t base) {
  pc::out(uint16_t(base + 6), 1);
  pc::out(uint16_t(base + 6), 0);
  return DspRead(base);
}

uint8_t MixerRead(uint16_t base, uint8_t reg) {
  pc::out(uint16_t(base + 4), reg);
  return pc::in(uint16_t(base + 5));
}

TEST_F(SoundBlasterTest, AnswersItsResetAndCommandsAtItsPortOnly) {
  uint16_t at_220 = 0, at_240 = 0, major = 0, minor = 0, ident = 0, speaker_off = 0, speaker_on = 0, empty = 0;
  run([&] {
    at_240 = ResetDsp(0x240);
    at_220 = ResetDsp(0x220);
    empty = pc::in(0x22E) & 0x80;  // the 0xAA has been read: nothing waits
    DspWrite(0x220, {0xE1});
    major = DspRead(0x220);
    minor = DspRead(0x220);
    DspWrite(0x220, {0xE0, 0x5A});
    ident = DspRead(0x220);
    DspWrite(0x220, {0xD8});
    speaker_off = DspRead(0x220);
    DspWrite(0x220, {0xD1, 0xD8});
    speaker_on = DspRead(0x220);
  });
  EXPECT_EQ(at_220, 0xAA);
  EXPECT_NE(at_240, 0xAA);
  EXPECT_EQ(empty, 0);
  EXPECT_EQ(major, 4);
  EXPECT_EQ(minor, 5);
  EXPECT_EQ(ident, 0xA5);
  EXPECT_EQ(speaker_off, 0x00);
  EXPECT_EQ(speaker_on, 0xFF);
}

TEST_F(SoundBlasterTest, MixerTellsTheCardsInterruptAndDmaChannel) {
  struct Case {
    uint8_t irq, dma, irq_bits, dma_bits;
  };
  for (const Case c : {Case{5, 1, 0x02, 0x02}, Case{7, 3, 0x04, 0x08}, Case{10, 0, 0x08, 0x01}, Case{2, 1, 0x01, 0x02}}) {
    machine::MachineConfig cfg;
    cfg.sound_card.irq = c.irq;
    cfg.sound_card.dma = c.dma;
    testing_pc::RecordingHost h;
    machine::Machine m(cfg, &h);
    uint8_t irqs = 0, dmas = 0, irqs_after_write = 0, volume = 0, volume_after_reset = 0;
    runtime::runProgram(m, [&] {
      irqs = MixerRead(0x220, 0x80);
      dmas = MixerRead(0x220, 0x81);
      pc::out(0x224, 0x80);
      pc::out(0x225, 0x04);  // the card is set by its jumpers: no change
      irqs_after_write = MixerRead(0x220, 0x80);
      pc::out(0x224, 0x22);
      pc::out(0x225, 0x11);
      volume = MixerRead(0x220, 0x22);
      pc::out(0x224, 0x00);
      pc::out(0x225, 0x00);
      volume_after_reset = MixerRead(0x220, 0x22);
    });
    EXPECT_EQ(irqs, c.irq_bits) << int(c.irq);
    EXPECT_EQ(dmas, c.dma_bits) << int(c.dma);
    EXPECT_EQ(irqs_after_write, c.irq_bits);
    EXPECT_EQ(volume, 0x11);
    EXPECT_EQ(volume_after_reset, 0xCC);
  }
}

// An output transfer opens the machine's stream in its format, from the
// moment it starts; pausing or ending it silences the stream.
TEST_F(SoundBlasterTest, OutputOpensTheStreamInItsFormat) {
  struct Case {
    std::initializer_list<uint8_t> start;
    uint32_t rate_hz;
    uint8_t bits, channels;
  };
  const Case cases[] = {
      {{0x41, 0xAC, 0x44, 0xB6, 0x30, 0xFF, 0x03}, 44100, 16, 2},
      {{0x41, 0x56, 0x22, 0xB6, 0x10, 0xFF, 0x03}, 22050, 16, 1},
      {{0x41, 0x1F, 0x40, 0xC6, 0x20, 0xFF, 0x03}, 8000, 8, 2},
      {{0x40, 0xA6, 0xC6, 0x00, 0xFF, 0x03}, 11111, 8, 1},  // a time constant: 1000000 / (256 - 166)
  };
  for (const Case& c : cases) {
    CountingSink sink;
    testing_pc::RecordingHost h;
    h.sink = &sink;
    machine::Machine m(machine::MachineConfig{}, &h);
    bool open_while_running = false, open_while_paused = true, open_again = false, open_after_end = true;
    runtime::runProgram(m, [&] {
      rtl::Delay(10);
      ResetDsp(0x220);
      DspWrite(0x220, c.start);
      open_while_running = m.mixer.isOpen();
      DspWrite(0x220, {uint8_t(c.bits == 16 ? 0xD5 : 0xD0)});
      open_while_paused = m.mixer.isOpen();
      DspWrite(0x220, {uint8_t(c.bits == 16 ? 0xD6 : 0xD4)});
      open_again = m.mixer.isOpen();
      DspWrite(0x220, {uint8_t(c.bits == 16 ? 0xD9 : 0xDA)});
      open_after_end = m.mixer.isOpen();
    });
    EXPECT_EQ(sink.opens, 1);
    EXPECT_EQ(sink.format.rate_hz, c.rate_hz);
    EXPECT_EQ(sink.format.bits, c.bits);
    EXPECT_EQ(sink.format.channels, c.channels);
    EXPECT_TRUE(open_while_running);
    EXPECT_FALSE(open_while_paused);
    EXPECT_TRUE(open_again);
    EXPECT_FALSE(open_after_end);
    // The stream runs from power-on: the 10 ms before the transfer are in it.
    EXPECT_GE(sink.bytes, size_t(c.rate_hz / 100) * c.channels * (c.bits / 8));
  }
}

// The card's FM ports reach the same OPL2 as the AdLib ports.
TEST_F(SoundBlasterTest, FmPortsAreTheOpl2) {
  uint8_t status_388 = 0, status_228 = 0;
  run([&] {
    pc::out(0x228, 0x04);
    pc::out(0x229, 0x80);  // reset the timer flags
    pc::out(0x228, 0x02);
    pc::out(0x229, 0xFF);  // timer 1 preset: overflows after 80 us
    pc::out(0x228, 0x04);
    pc::out(0x229, 0x21);  // start timer 1, mask timer 2
    rtl::Delay(1);
    status_388 = pc::in(0x388);
    status_228 = pc::in(0x228);
  });
  EXPECT_EQ(status_388 & 0xE0, 0xC0);
  EXPECT_EQ(status_228, status_388);
}

// 8-bit command 0xF2 raises the card's interrupt on its line.
TEST_F(SoundBlasterTest, RaisesItsInterrupt) {
  static int calls = 0;
  calls = 0;
  uint8_t status_before = 0, status_raised = 0, status_acked = 0;
  run([&] {
    pc::cli();
    machine::g_machine->setVector(0x0D, pc::codePointer([] {
      ++calls;
      pc::in(0x22E);  // acknowledge at the card
      pc::out(0x20, 0x20);
    }));
    pc::out(0x21, uint8_t(pc::in(0x21) & ~0x20));  // unmask IRQ 5
    pc::sti();
    status_before = MixerRead(0x220, 0x82);
    pc::cli();
    DspWrite(0x220, {0xF2});
    status_raised = MixerRead(0x220, 0x82);
    pc::sti();
    rtl::Delay(1);
    status_acked = MixerRead(0x220, 0x82);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status_before & 1, 0);
  EXPECT_EQ(status_raised & 1, 1);
  EXPECT_EQ(status_acked & 1, 0);
}

}  // namespace
