// The mixer on its own thread against the mixer on the machine's: the same
// stream to the byte, whatever the spans, the register writes between them
// and the changes of sources and device; what goes wrong there comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "machine/clock.h"
#include "machine/mixer.h"
#include "machine/opl2.h"

namespace {

using machine::ns_t;

struct Capture : machine::AudioSink {
  std::vector<uint8_t> bytes;
  bool closed = false;
  void open(const machine::AudioFormat&) override {}
  void write(const uint8_t* d, size_t n) override { bytes.insert(bytes.end(), d, d + n); }
  void close() override { closed = true; }
};

// A source whose samples tell how it was asked: the span's size and where
// it ended.
struct Telltale : machine::AudioSource {
  void mixSpan(int32_t* mix, size_t frames, uint32_t, ns_t end_ns) override {
    for (size_t i = 0; i < frames; ++i) {
      mix[2 * i] += int32_t(frames);
      mix[2 * i + 1] += int32_t(end_ns / 1000 % 30000);
    }
  }
};

struct Throwing : machine::AudioSource {
  void mixSpan(int32_t*, size_t, uint32_t, ns_t) override { throw std::runtime_error("the source broke"); }
};

// One run of a made-up program's sound: OPL2 notes and a second source,
// written and advanced at uneven moments, the device closed and opened
// again, the second source leaving and coming back.
std::vector<uint8_t> Play(bool background) {
  machine::Clock clock;
  machine::Mixer mixer;
  machine::Opl2 opl(clock);
  Telltale telltale;
  Capture sink;
  mixer.setBackground(background);
  mixer.addSource(&opl);
  auto write = [&](uint8_t reg, uint8_t value) {
    opl.writeAddress(reg);
    opl.writeData(value);
  };
  auto at = [&](ns_t t) {
    clock.advanceTo(t);
    mixer.advanceTo(t);
  };
  mixer.open(machine::AudioFormat{44100, 2, 16}, &sink, 3'000'000);
  mixer.addSource(&telltale);
  ns_t t = 3'000'000;
  for (int note = 0; note < 40; ++note) {
    write(0x20, 0x01);
    write(0x23, 0x21);
    write(0x43, uint8_t(note & 0x1F));
    write(0x63, 0xF4);
    write(0x83, 0x25);
    write(0xA0, uint8_t(0x40 + note * 5));
    clock.advanceTo(t += 377'000 + note * 91'000);  // a write between two spans
    write(0xB0, uint8_t(0x31 | (note & 1) << 1));
    at(t += 14'268'000);
    at(t += 2'113'000 + note * 10'000);
    if (note == 12) mixer.close(t);
    if (note == 15) mixer.open(machine::AudioFormat{22050, 1, 8}, &sink, t);  // kept: the first open's format
    if (note == 20) mixer.removeSource(&telltale);
    if (note == 25) mixer.addSource(&telltale);
    write(0xB0, 0x11);
    at(t += 9'000'000);
  }
  mixer.finish(t + 50'000'000);
  EXPECT_TRUE(sink.closed);
  mixer.setBackground(false);
  return sink.bytes;
}

TEST(MixerThread, SameStreamAsOnTheMachinesThread) {
  const std::vector<uint8_t> here = Play(false), there = Play(true);
  ASSERT_GT(here.size(), 44100u * 4);  // over a second
  EXPECT_TRUE(here == there);
  // The notes sound in both (not two equal silences).
  size_t loud = 0;
  for (size_t i = 0; i + 1 < here.size(); i += 4) loud += std::abs(int16_t(here[i] | here[i + 1] << 8)) > 1000;
  EXPECT_GT(loud, 1000u);
}

TEST(MixerThread, ManyWritesAheadOfTheMixingWaitAndLoseNothing) {
  // Far more chip writes than spans, far ahead of the mixing thread: every
  // one of them reaches the chip, in order.
  std::vector<uint8_t> streams[2];
  for (int background = 0; background < 2; ++background) {
    machine::Clock clock;
    machine::Mixer mixer;
    machine::Opl2 opl(clock);
      Capture sink;
    mixer.setBackground(background);
    mixer.addSource(&opl);
    mixer.open(machine::AudioFormat{48000, 2, 16}, &sink, 0);
    for (int i = 0; i < 30000; ++i) {
      clock.advanceTo(ns_t(i) * 20'000);
      opl.writeAddress(0xA0);
      opl.writeData(uint8_t(i));
      opl.writeAddress(0xB0);
      opl.writeData(uint8_t(0x20 | (i >> 8 & 3)));
    }
    mixer.finish(700'000'000);
    streams[background] = sink.bytes;
  }
  EXPECT_TRUE(streams[0] == streams[1]);
}

TEST(MixerThread, AFailureThereIsThrownHere) {
  machine::Mixer mixer;
  Throwing broken;
  Capture sink;
  mixer.setBackground(true);
  mixer.open(machine::AudioFormat{44100, 2, 16}, &sink, 0);
  mixer.addSource(&broken);
  mixer.advanceTo(100'000'000);  // fails on the mixing thread
  EXPECT_THROW(mixer.drain(), std::runtime_error);
  mixer.removeSource(&broken);
  mixer.advanceTo(200'000'000);
  EXPECT_NO_THROW(mixer.finish(300'000'000));
}

// However slow a source, the machine's thread runs at most half a second of
// sound ahead of the mixing thread: what a run stopped early has left to
// render is a moment's work, not minutes.
TEST(MixerThread, TheMachineRunsAtMostHalfASecondAhead) {
  struct Gate : machine::AudioSource {
    std::atomic<bool> shut{true};
    void mixSpan(int32_t*, size_t, uint32_t, ns_t) override {
      while (shut) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } gate;
  machine::Mixer mixer;
  Capture sink;
  mixer.setBackground(true);
  mixer.open(machine::AudioFormat{48000, 2, 16}, &sink, 0);
  mixer.addSource(&gate);
  constexpr ns_t kFrame = 14'268'000, kEnd = 10'000'000'000;
  std::atomic<ns_t> asked{0};
  std::thread machine_thread([&] {
    for (ns_t t = kFrame; t <= kEnd; t += kFrame) {
      mixer.advanceTo(t);
      asked = t;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it would be at the end long before
  EXPECT_LE(asked, 500'000'000 + kFrame);
  gate.shut = false;
  machine_thread.join();
  mixer.finish(kEnd);
  EXPECT_EQ(sink.bytes.size(), size_t(48000) * 10 * 4);
}

TEST(MixerThread, NobodyHearsAStreamWithoutASink) {
  machine::Mixer mixer;
  Throwing never_asked;
  mixer.addSource(&never_asked);
  mixer.open(machine::AudioFormat{44100, 2, 16}, nullptr, 0);
  EXPECT_FALSE(mixer.heard());
  EXPECT_NO_THROW(mixer.advanceTo(1'000'000'000));
  mixer.finish(2'000'000'000);
}

}  // namespace
