// Damaged copies of the intro's module through the kit, in any output mode:
// the kit either refuses one with its "MIDAS Error: " line (closed again:
// device shut, timer vector back) or plays it for a few seconds of virtual
// time, sound and all, and closes without a fault.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/program_test.h"
#include "guard.h"
#include "runtime/rtl.h"
#include "soundkit/internal.h"
#include "soundkit/soundkit.h"

namespace {

using guards::Random;

constexpr uint16_t kPlay_ms = 2000;

// Counts what the mixer hands on.
class CountingSink : public machine::AudioSink {
 public:
  void open(const machine::AudioFormat& f) override { format = f, bytes = 0; }
  void write(const uint8_t*, size_t n) override { bytes += n; }
  void close() override {}
  double seconds() const {
    return double(bytes) / (format.rate_hz * format.channels * (format.bits == 8 ? 1 : 2));
  }
  machine::AudioFormat format;
  size_t bytes = 0;
};

std::vector<uint8_t> ReadModule() {
  std::ifstream in(MODULE_PATH, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads and writes that keep inside a module however it was cut.
uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return at + 1 < b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0; }
void Poke(std::vector<uint8_t>& b, size_t at, uint8_t v) {
  if (at < b.size()) b[at] = v;
}
void PutWord(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  Poke(b, at, uint8_t(v));
  Poke(b, at + 1, uint8_t(v >> 8));
}

// A value that is often at an edge of what a field can hold.
uint16_t EdgeValue(Random& r) {
  return uint16_t(r.pick(std::vector<int>{0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF,
                                          int(r.below(0x10000))}));
}

// Damage where a module's meaning lives: the header, the order list, the
// instrument and pattern pointers, the sample headers, the packed patterns.
void Damage(std::vector<uint8_t>& m, Random& r) {
  const uint16_t orders = Word(m, 0x20), instruments = Word(m, 0x22), patterns = Word(m, 0x24);
  const size_t ins_at = 0x60 + orders, pat_at = ins_at + 2u * instruments;
  auto instrument = [&]() -> size_t {
    return instruments ? size_t(Word(m, ins_at + 2 * r.below(instruments))) * 16 : 0;
  };
  auto pattern = [&]() -> size_t { return patterns ? size_t(Word(m, pat_at + 2 * r.below(patterns))) * 16 : 0; };
  switch (r.below(12)) {
    case 0: Poke(m, r.below(0x60), r.byte()); break;  // the header
    case 1: PutWord(m, 0x20 + 2 * r.below(3), EdgeValue(r)); break;  // orders, instruments, patterns
    case 2: Poke(m, r.pick(std::vector<size_t>{0x30, 0x31, 0x32, 0x33, 0x35, 0x40 + r.below(32)}), r.byte()); break;
    case 3: Poke(m, 0x60 + r.below(orders + 1u), r.oneIn(2) ? r.byte() : uint8_t(r.pick(std::vector<int>{254, 255}))); break;
    case 4: PutWord(m, ins_at + 2 * r.below(instruments + 1u), EdgeValue(r)); break;  // an instrument pointer
    case 5: PutWord(m, pat_at + 2 * r.below(patterns + 1u), EdgeValue(r)); break;     // a pattern pointer
    case 6: {  // a sample header's numbers: length, loop, volume, flags, rate
      const size_t h = instrument();
      if (h + 80 > m.size()) break;
      const size_t field = r.pick(std::vector<size_t>{0, 13, 14, 16, 18, 20, 22, 24, 26, 28, 30, 31, 32, 34});
      if (r.oneIn(2)) {
        m[h + field] = r.byte();
      } else {
        PutWord(m, h + field, EdgeValue(r));
      }
      break;
    }
    case 7:
    case 8: {  // packed pattern data
      const size_t p = pattern();
      if (p + 2 > m.size()) break;
      const size_t length = std::min<size_t>(Word(m, p), m.size() - p);
      if (r.oneIn(4)) {
        PutWord(m, p, EdgeValue(r));
      } else {
        for (int i = int(r.between(1, 16)); i > 0 && length > 2; --i) m[p + 2 + r.below(length - 2)] = r.byte();
      }
      break;
    }
    case 9: m.resize(r.below(m.size())); break;  // cut short
    case 10: m[r.below(m.size())] = r.byte(); break;
    default: {  // a stretch overwritten, as a bad sector would
      const size_t at = r.below(m.size());
      for (size_t i = at; i < std::min(m.size(), at + 512); ++i) m[i] = r.oneIn(2) ? 0 : r.byte();
    }
  }
}

// Any mode the set-up screen offers, and rates it does not.
soundkit::detail::Settings RandomSettings(Random& r) {
  soundkit::detail::Settings s;
  s.device = 0;  // the card: the module is mixed and heard
  s.rate_hz = uint32_t(r.oneIn(4) ? r.between(8000, 48000)
                                  : r.pick(std::vector<int>{8000, 11025, 16000, 22050, 32000, 44100, 48000}));
  s.bits = r.oneIn(2) ? 8 : 16;
  s.channels = r.oneIn(2) ? 1 : 2;
  s.interpolation = soundkit::detail::Interpolation(r.below(4));
  return s;
}

class ModuleGuard : public testing_pc::ProgramTest {};

TEST_F(ModuleGuard, DamagedModulesAreRefusedInOneLineOrPlayed) {
  const std::vector<uint8_t> good = ReadModule();
  ASSERT_GT(good.size(), 0x200u) << MODULE_PATH;
  guards::ScratchFolder folder("module-guard");
  CountingSink sink;
  host.sink = &sink;
  int played = 0, refused = 0;
  for (guards::Case c : guards::Cases(200)) {
    SCOPED_TRACE(c.replay());
    Random& r = c.random;
    std::vector<uint8_t> module = good;
    for (int d = int(r.between(1, 4)); d > 0 && module.size() > 0x60; --d) Damage(module, r);
    std::ofstream("moduul.s3m", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
    const soundkit::detail::Settings settings = RandomSettings(r);

    machine::Machine m(config, &host);
    const machine::FarPtr bios_timer = m.vector(8);
    bool played_through = false;
    const uint8_t code = runtime::runProgram(m, [&] {
      soundkit::StartKit();
      soundkit::detail::Current() = settings;
      soundkit::OpenKit();
      const machine::FarPtr name = rtl::GetMem(16);
      const char* text = "moduul.s3m";
      for (uint16_t i = 0; i <= 10; ++i) pc::poke(name, i, uint8_t(text[i]));
      const soundkit::SongHandle song = soundkit::LoadSong(name, soundkit::S3mPlayer, nullptr);
      soundkit::PlaySong(song, 0);
      rtl::Delay(kPlay_ms);
      soundkit::StopSong(song);
      soundkit::FreeSong(song);
      soundkit::CloseKit();
      played_through = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(m.mixer.isOpen());
    EXPECT_EQ(m.vector(8), bios_timer);
    if (played_through) {
      // The stream runs from OpenKit to CloseKit: the loading's virtual
      // time, then the playing.
      EXPECT_GE(sink.seconds(), kPlay_ms / 1000.0 - 0.01) << "rate " << settings.rate_hz;
      EXPECT_LT(sink.seconds(), kPlay_ms / 1000.0 + 1.0) << "rate " << settings.rate_hz;
      ++played;
    } else {
      auto row = [&](int n) { return guards::ScreenRow(m, n); };
      EXPECT_EQ(row(0).rfind("MIDAS Error: ", 0), 0u) << row(0);
      EXPECT_TRUE(guards::OnePlainLine(row(0))) << row(0);
      EXPECT_EQ(row(1), "") << "the error takes more than one line";
      ++refused;
    }
    if (HasFailure()) break;
  }
  if (played + refused >= 50) {
    EXPECT_GT(played, 0);
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
