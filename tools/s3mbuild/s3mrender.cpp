// s3mrender: plays a module through libopenmpt and writes what it hears, for listening to the
// intro's music while it is written (not part of the build's data).
//
//   s3mrender MODULE.s3m [OUT.wav [SECONDS [INTERPOLATION]]]
//
// Prints every message libopenmpt logs while loading, then the module's length, channel,
// pattern and sample counts. With OUT.wav it renders SECONDS (default: the whole song once) at
// 44100 Hz, 16-bit stereo; INTERPOLATION is libopenmpt's filter length (1, 2, 4 or 8).
// Exits 1 when the module cannot be loaded or libopenmpt warned about it.
#include <libopenmpt/libopenmpt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void put16(std::FILE* f, uint16_t v) { std::fputc(v & 0xFF, f), std::fputc(v >> 8, f); }
void put32(std::FILE* f, uint32_t v) { put16(f, uint16_t(v)), put16(f, uint16_t(v >> 16)); }

int g_messages = 0;
void logLine(const char* message, void*) {
  std::printf("libopenmpt: %s\n", message);
  ++g_messages;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: s3mrender MODULE.s3m [OUT.wav [SECONDS [INTERPOLATION]]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "s3mrender: cannot read %s\n", argv[1]);
    return 1;
  }
  int error = 0;
  const char* error_message = nullptr;
  openmpt_module* mod = openmpt_module_create_from_memory2(data.data(), data.size(), logLine, nullptr, nullptr,
                                                           nullptr, &error, &error_message, nullptr);
  if (!mod) {
    std::fprintf(stderr, "s3mrender: %s: %s\n", argv[1], error_message ? error_message : "cannot load");
    return 1;
  }
  const double length_s = openmpt_module_get_duration_seconds(mod);
  std::printf("length %.2f s, %d channels, %d orders, %d patterns, %d samples\n", length_s,
              openmpt_module_get_num_channels(mod), openmpt_module_get_num_orders(mod),
              openmpt_module_get_num_patterns(mod), openmpt_module_get_num_samples(mod));
  if (argc >= 3) {
    const double seconds = argc >= 4 ? std::atof(argv[3]) : length_s;
    const int interpolation = argc >= 5 ? std::atoi(argv[4]) : 2;
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, interpolation);
    openmpt_module_set_repeat_count(mod, -1);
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
      size_t got = openmpt_module_read_interleaved_stereo(mod, rate, n, buf.data());
      if (got < n) std::fill(buf.begin() + 2 * got, buf.begin() + 2 * n, 0);
      std::fwrite(buf.data(), 2, 2 * n, f);  // little-endian host
      done += uint32_t(n);
    }
    std::fclose(f);
  }
  openmpt_module_destroy(mod);
  return g_messages ? 1 : 0;
}
