// How fast the virtual PC runs on the host: bus accesses, block copies into
// video memory, display frames of a retrace-paced loop (read by read, and
// through pc::inUntil), a filter over a RAM buffer read and written byte by
// byte (and batched through pc::BusRun); the host's frame hash; and the
// OPL2's tone generator beside the reference emulator on the same chord. Each
// machine figure is also reported as virtual seconds per host second (the
// "x realtime" counter), the ratio that tells whether a window run keeps up
// with the 486 it models.
#include <benchmark/benchmark.h>

#include "host/frame_hash.h"
#include "machine/machine.h"
#include "runtime/loader.h"
#include "runtime/pc.h"
#include "runtime/rtl.h"
#include "machine/ym3812.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace {

template <typename Body>
void onMachine(benchmark::State& state, Body body) {
  machine::MachineConfig config;
  machine::Machine m(config, nullptr);
  runtime::runProgram(m, [&] {
    double v0 = m.seconds();
    for (auto _ : state) body();
    state.counters["x_realtime"] =
        benchmark::Counter(m.seconds() - v0, benchmark::Counter::kIsRate);
  });
}

void BM_VideoPokes(benchmark::State& state) {
  uint16_t ofs = 0;
  onMachine(state, [&] {
    for (int i = 0; i < 1000; ++i) pc::poke(0xA000, ofs++, uint8_t(i));
  });
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_VideoPokes);

void BM_MoveFullScreen(benchmark::State& state) {
  onMachine(state, [&] {
    static machine::FarPtr block = rtl::GetMem(64000);
    rtl::Move(block, {0xA000, 0}, 64000);
  });
  state.SetBytesProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_MoveFullScreen);

void BM_RetraceFrames(benchmark::State& state) {
  onMachine(state, [&] {
    while ((pc::in(0x3DA) & 8) == 0) {
    }
    for (uint16_t i = 0; i < 3200; ++i) pc::poke(0xA000, i, 1);
  });
}
BENCHMARK(BM_RetraceFrames);

// The same frames with the wait through pc::inUntil, as the programs wait.
void BM_RetraceWaitFrames(benchmark::State& state) {
  onMachine(state, [&] {
    pc::inUntil(0x3DA, 8, 8);
    for (uint16_t i = 0; i < 3200; ++i) pc::poke(0xA000, i, 1);
  });
}
BENCHMARK(BM_RetraceWaitFrames);

// Four reads and a write a byte over a 64000-byte block in RAM, the way a
// smoothing filter over an off-screen picture works.
void BM_RamFilter(benchmark::State& state) {
  onMachine(state, [&] {
    static machine::FarPtr block = rtl::GetMem(64000);
    for (uint16_t p = 0; p < 64000 - 641; ++p) {
      uint16_t s = uint16_t(pc::peek(block, p) + pc::peek(block, uint16_t(p + 318)) +
                            pc::peek(block, uint16_t(p + 640)) + pc::peek(block, uint16_t(p + 321)));
      pc::poke(block, p, uint8_t(s / 4));
    }
  });
  state.SetItemsProcessed(state.iterations() * (64000 - 641) * 5);
}
BENCHMARK(BM_RamFilter);

// The same filter batched between events through pc::BusRun, as the fire
// scene's is.
void BM_RamFilterBatched(benchmark::State& state) {
  onMachine(state, [&] {
    static machine::FarPtr block = rtl::GetMem(64000);
    pc::BusRun run;
    uint8_t* b = run.reads(block, 64000, 4);
    run.writes(block, 64000, 1);
    for (uint32_t p = 0; p < 64000 - 641;) {
      const uint32_t n = run.passesBeforeEvent(64000 - 641 - p);
      if (n == 0) {
        uint16_t s = uint16_t(pc::peek(block, uint16_t(p)) + pc::peek(block, uint16_t(p + 318)) +
                              pc::peek(block, uint16_t(p + 640)) + pc::peek(block, uint16_t(p + 321)));
        pc::poke(block, uint16_t(p), uint8_t(s / 4));
        ++p;
        continue;
      }
      for (uint32_t q = p; q < p + n; ++q) b[q] = uint8_t((b[q] + b[q + 318] + b[q + 640] + b[q + 321]) / 4);
      run.spend(n);
      p += n;
    }
  });
  state.SetItemsProcessed(state.iterations() * (64000 - 641) * 5);
}
BENCHMARK(BM_RamFilterBatched);

void BM_FrameHash(benchmark::State& state) {
  machine::Frame f;
  f.mode = state.range(0) ? machine::VideoMode::Graphics320x200 : machine::VideoMode::Text80x25;
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = uint8_t(i * 7 + i / 320);
  for (size_t i = 0; i < f.dac.size(); ++i) f.dac[i] = uint8_t(i % 64);
  uint64_t h = 0;
  host::FrameHasher hasher([&](host::FrameHasher::Stamp, uint64_t hash) { h ^= hash; });
  // One pixel changes each frame, so no frame repeats the one before it.
  for (auto _ : state) {
    ++f.pixels[0];
    if (state.range(1)) hasher.add(f);
    else h ^= host::frameHash(f);
    benchmark::DoNotOptimize(h);
  }
  hasher.flush();
  state.SetItemsProcessed(state.iterations());
}
// frameHash alone, and a FrameHasher fed a stream of frames (hashed a batch
// at a time).
BENCHMARK(BM_FrameHash)->ArgsProduct({{1, 0}, {0, 1}})->ArgNames({"graphics", "stream"});

// Nine channels sounding (a chord with vibrato and tremolo on some
// operators, feedback on all), generated a second of chip samples at a
// time: ours (arg 0) and the reference emulator (arg 1), in CPU time per
// chip second.
void BM_ToneGenerator(benchmark::State& state) {
  static constexpr uint8_t kOps[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  std::vector<std::pair<uint8_t, uint8_t>> setup = {{0xBD, 0xC0}};
  for (uint8_t c = 0; c < 9; ++c) {
    const uint8_t m = kOps[c];
    setup.insert(setup.end(), {{uint8_t(0x20 + m), uint8_t(c & 1 ? 0xE1 : 0x21)}, {uint8_t(0x23 + m), 0x21},
                               {uint8_t(0x40 + m), 0x10}, {uint8_t(0x43 + m), 0x00},
                               {uint8_t(0x60 + m), 0xF3}, {uint8_t(0x63 + m), 0xF4},
                               {uint8_t(0x80 + m), 0x45}, {uint8_t(0x83 + m), 0x36},
                               {uint8_t(0xC0 + c), 0x0A}, {uint8_t(0xA0 + c), uint8_t(0x41 + 23 * c)},
                               {uint8_t(0xB0 + c), uint8_t(0x31 + (c % 3) * 4)}});
  }
  std::vector<int16_t> out(machine::Ym3812::kRateHz);
  if (state.range(0) == 0) {
    machine::Ym3812 chip;
    for (auto [reg, value] : setup) chip.write(reg, value);
    for (auto _ : state) {
      chip.generate(out.data(), out.size());
      benchmark::DoNotOptimize(out.data());
    }
  } else {
    static opl3_chip chip;
    OPL3_Reset(&chip, machine::Ym3812::kRateHz);
    for (auto [reg, value] : setup) OPL3_WriteReg(&chip, reg, value);
    int16_t frame[4];
    for (auto _ : state) {
      for (int16_t& s : out) {
        OPL3_Generate(&chip, frame);
        s = frame[0];
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_ToneGenerator)->Arg(0)->Arg(1)->ArgName("reference")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
