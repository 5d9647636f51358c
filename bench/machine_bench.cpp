// How fast the virtual PC runs on the host: bus accesses, block copies into
// video memory, display frames of a retrace-paced loop. Each figure is also
// reported as virtual seconds per host second (the "x realtime" counter),
// the ratio that tells whether a window run keeps up with the 486 it models.
#include <benchmark/benchmark.h>

#include "machine/machine.h"
#include "machine/pc.h"
#include "machine/rtl.h"

namespace {

template <typename Body>
void onMachine(benchmark::State& state, Body body) {
  machine::MachineConfig config;
  machine::Machine m(config, nullptr);
  machine::runProgram(m, [&] {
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

}  // namespace

BENCHMARK_MAIN();
