// s3mrender: plays a module through libopenmpt and writes what it hears, for listening to the
// intro's music while it is written (not part of the build's data).
//
//   s3mrender MODULE.s3m [OUT.wav [SECONDS [INTERPOLATION [CHANNELS]]]]
//
// Prints every message libopenmpt logs while loading, then the module's length and its
// channel, order, pattern and sample counts. With OUT.wav it renders SECONDS (default: the
// whole song once; "-" too) at 44100 Hz, 16-bit stereo. INTERPOLATION is libopenmpt's filter
// length (1 none, 2 linear, 4 cubic, 8 eight taps; default 2). CHANNELS, e.g. "0,3", plays only
// those channels (counted from 0), to hear one part of the arrangement on its own.
// Exits 1 when the module cannot be loaded or libopenmpt said anything about it.
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

void put16(std::FILE* f, uint16_t v) { std::fputc(v & 0xFF, f), std::fputc(v >> 8, f); }
void put32(std::FILE* f, uint32_t v) { put16(f, uint16_t(v)), put16(f, uint16_t(v >> 16)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: s3mrender MODULE.s3m [OUT.wav [SECONDS [INTERPOLATION [CHANNELS]]]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "s3mrender: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream log;
  try {
    openmpt::module_ext mod(data, log);
    std::string said = log.str();
    if (!said.empty()) std::printf("libopenmpt: %s", said.c_str());
    const double length_s = mod.get_duration_seconds();
    std::printf("length %.2f s, %d channels, %d orders, %d patterns, %d samples\n", length_s,
                mod.get_num_channels(), mod.get_num_orders(), mod.get_num_patterns(), mod.get_num_samples());
    if (argc >= 3) {
      const double seconds = argc >= 4 && std::string(argv[3]) != "-" ? std::atof(argv[3]) : length_s;
      mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, argc >= 5 ? std::atoi(argv[4]) : 2);
      mod.set_repeat_count(-1);
      if (argc >= 6) {
        std::set<int> solo;
        std::stringstream list(argv[5]);
        for (std::string n; std::getline(list, n, ',');) solo.insert(std::atoi(n.c_str()));
        auto* interactive = static_cast<openmpt::ext::interactive*>(mod.get_interface(openmpt::ext::interactive_id));
        for (int c = 0; c < mod.get_num_channels(); ++c) interactive->set_channel_mute_status(c, !solo.count(c));
      }
      const uint32_t rate = 44100;
      const uint32_t frames = uint32_t(seconds * rate);
      std::FILE* f = std::fopen(argv[2], "wb");
      if (!f) {
        std::fprintf(stderr, "s3mrender: cannot write %s\n", argv[2]);
        return 1;
      }
      std::fwrite("RIFF", 1, 4, f), put32(f, 36 + frames * 4), std::fwrite("WAVEfmt ", 1, 8, f);
      put32(f, 16), put16(f, 1), put16(f, 2), put32(f, rate), put32(f, rate * 4), put16(f, 4), put16(f, 16);
      std::fwrite("data", 1, 4, f), put32(f, frames * 4);
      std::vector<int16_t> buf(2 * 1024);
      for (uint32_t done = 0; done < frames;) {
        size_t n = std::min<uint32_t>(1024, frames - done);
        size_t got = mod.read_interleaved_stereo(int32_t(rate), n, buf.data());
        if (got < n) std::fill(buf.begin() + long(2 * got), buf.begin() + long(2 * n), 0);
        std::fwrite(buf.data(), 2, 2 * n, f);  // little-endian host
        done += uint32_t(n);
      }
      std::fclose(f);
    }
    return said.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "s3mrender: %s: %s\n", argv[1], e.what());
    return 1;
  }
}
