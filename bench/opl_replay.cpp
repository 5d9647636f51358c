// Replays a DRO 2.0 capture (bbsad --opl FILE) through the machine's OPL2 and
// mixer, the way a run renders it: every register write at its own time,
// the mixer asking for sound once a display frame, 16-bit stereo at the
// given rate, written as raw samples to OUT (/dev/null to measure the chip
// alone). Measured side by side with adplay rendering the same capture
// (bench/whole_runs.sh).
//
//   opl_replay CAPTURE.dro OUT [RATE_HZ]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "machine/mixer.h"
#include "machine/opl2.h"
#include "machine/vga.h"

namespace {

class RawFile : public machine::AudioSink {
 public:
  explicit RawFile(std::FILE* f) : f_(f) {}
  void open(const machine::AudioFormat&) override {}
  void write(const uint8_t* data, size_t bytes) override { std::fwrite(data, 1, bytes, f_); }
  void close() override {}

 private:
  std::FILE* f_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: opl_replay CAPTURE.dro OUT [RATE_HZ]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
  if (d.size() < 26 || std::string(d.begin(), d.begin() + 8) != "DBRAWOPL") {
    std::fprintf(stderr, "opl_replay: %s is not a DRO 2.0 capture\n", argv[1]);
    return 1;
  }
  auto le32 = [&](size_t at) { return uint32_t(d[at]) | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24; };
  const uint32_t pairs = le32(12);
  const uint8_t short_code = d[23], long_code = d[24], table_size = d[25];
  const size_t table = 26, data = table + table_size;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  machine::AudioFormat format;
  format.rate_hz = argc > 3 ? uint32_t(std::atoi(argv[3])) : 48000;

  machine::Clock clock;
  machine::Opl2 opl(clock);
  machine::Mixer mixer;
  RawFile sink(out);
  mixer.addSource(&opl);
  mixer.open(format, &sink, 0);
  machine::ns_t t = 0;
  uint64_t frame = 1;
  auto advanceTo = [&](machine::ns_t to) {
    // Once a display frame, as the machine's retrace does.
    while (machine::Vga::frameStartNs(frame) <= to) {
      clock.advanceTo(machine::Vga::frameStartNs(frame++));
      mixer.advanceTo(clock.now_ns());
    }
    clock.advanceTo(to);
  };
  for (uint32_t i = 0; i < pairs && data + 2 * i + 1 < d.size(); ++i) {
    uint8_t code = d[data + 2 * i], value = d[data + 2 * i + 1];
    if (code == short_code) {
      t += (machine::ns_t(value) + 1) * 1'000'000;
      advanceTo(t);
    } else if (code == long_code) {
      t += (machine::ns_t(value) + 1) * 256'000'000;
      advanceTo(t);
    } else if (code < table_size) {
      mixer.advanceTo(clock.now_ns());
      opl.writeAddress(d[table + code]);
      opl.writeData(value);
    }
  }
  advanceTo(machine::ns_t(le32(16)) * 1'000'000);
  mixer.finish(clock.now_ns());
  std::fclose(out);
  std::fprintf(stderr, "opl_replay: %.2f s of sound\n", double(clock.now_ns()) / 1e9);
  return 0;
}
