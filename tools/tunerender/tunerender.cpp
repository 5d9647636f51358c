// tunerender: plays the advert's embedded tune through the reference player
// and the OPL2 chip, at the tune's own tick rate in virtual time, and writes
// the sound as a 16-bit stereo WAV file.
//
//   tunerender OUT.wav [SECONDS] [RATE_HZ] [CHANNELS]
//
// Defaults: one pass of the song (15616 ticks, about 223 s) at 48000 Hz,
// all channels. CHANNELS lists the OPL2 channels to hear, e.g. "3" for the
// first track alone or "01" for the last two (track k plays on channel
// trackCount - 1 - k); the others' register writes are dropped.
// Register writes within a tick are spaced as the player's bus waits space
// them (about 110 us each). Same inputs, same bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bbsad/data/tune.h"
#include "machine/clock.h"
#include "machine/opl2.h"
#include "tools/tunerender/reference_player.h"

namespace {

constexpr machine::ns_t kWriteSpacingNs = 110'000;
constexpr double kPitInputHz = 1193182.0;

void put32(std::ofstream& f, uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }
void put16(std::ofstream& f, uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: tunerender OUT.wav [SECONDS] [RATE_HZ] [CHANNELS]\n");
    return 2;
  }
  char* end = nullptr;
  double seconds = 0;
  if (argc >= 3) {
    seconds = std::strtod(argv[2], &end);
    if (*end || seconds <= 0 || seconds > 3600) {
      std::fprintf(stderr, "tunerender: SECONDS must be a number from 0 to 3600\n");
      return 2;
    }
  }
  uint32_t rate_hz = 48000;
  if (argc >= 4) {
    long r = std::strtol(argv[3], &end, 10);
    if (*end || r < 8000 || r > 192000) {
      std::fprintf(stderr, "tunerender: RATE_HZ must be from 8000 to 192000\n");
      return 2;
    }
    rate_hz = static_cast<uint32_t>(r);
  }
  bool heard[9] = {true, true, true, true, true, true, true, true, true};
  if (argc == 5) {
    for (bool& h : heard) h = false;
    for (const char* c = argv[4]; *c; ++c) {
      if (*c < '0' || *c > '8') {
        std::fprintf(stderr, "tunerender: CHANNELS is a list of digits 0-8\n");
        return 2;
      }
      heard[*c - '0'] = true;
    }
  }
  // The channel a register belongs to, or -1 for the global ones.
  auto channelOf = [](uint8_t reg) -> int {
    uint8_t group = reg & 0xE0, low = reg & 0x1F;
    if (group == 0xA0 || group == 0xC0) return (reg & 0x0F) <= 8 ? (reg & 0x0F) : -1;
    if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
      for (int c = 0; c < 9; ++c)
        if (low == OperatorOffsets[c] || low == OperatorOffsets[c] + 3) return c;
    }
    return -1;
  };

  machine::Clock clock;
  machine::Opl2 opl(clock);
  tuneref::ReferencePlayer player(TuneImage + TuneOffset);
  const double tick_ns = player.timerDivisor() / kPitInputHz * 1e9;
  const uint64_t ticks = seconds > 0 ? static_cast<uint64_t>(seconds * 1e9 / tick_ns) : 15616;

  std::vector<int16_t> pcm;
  machine::ns_t mixed_to = 0;
  auto mixTo = [&](machine::ns_t t) {
    uint64_t from = mixed_to * rate_hz / machine::kNsPerSecond;
    uint64_t to = t * rate_hz / machine::kNsPerSecond;
    if (to <= from) return;
    std::vector<int32_t> mix(2 * (to - from), 0);
    opl.mixSpan(mix.data(), to - from, rate_hz, t);
    for (int32_t s : mix) pcm.push_back(static_cast<int16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s));
    mixed_to = t;
  };
  auto play = [&](const std::vector<tuneref::RegWrite>& writes) {
    for (const auto& w : writes) {
      int c = channelOf(w.reg);
      if (c >= 0 && !heard[c]) continue;
      opl.writeAddress(w.reg);
      opl.writeData(w.value);
      clock.advance(kWriteSpacingNs);
    }
  };

  clock.advanceTo(1'000'000);
  play(player.start());
  for (uint64_t k = 1; k <= ticks; ++k) {
    clock.advanceTo(1'000'000 + static_cast<machine::ns_t>(k * tick_ns));
    mixTo(clock.now_ns());
    play(player.tick());
  }
  clock.advanceTo(clock.now_ns() + 20'000'000);
  play(player.stop());
  clock.advanceTo(clock.now_ns() + 500'000'000);
  mixTo(clock.now_ns());

  std::ofstream f(argv[1], std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "tunerender: cannot write %s\n", argv[1]);
    return 1;
  }
  uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  f.write("RIFF", 4);
  put32(f, 36 + bytes);
  f.write("WAVEfmt ", 8);
  put32(f, 16);
  put16(f, 1);
  put16(f, 2);
  put32(f, rate_hz);
  put32(f, rate_hz * 4);
  put16(f, 4);
  put16(f, 16);
  f.write("data", 4);
  put32(f, bytes);
  f.write(reinterpret_cast<const char*>(pcm.data()), bytes);
  return f ? 0 : 1;
}
