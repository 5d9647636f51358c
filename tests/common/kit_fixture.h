// A fresh machine for the sound kit and the intro's music, run in a scratch
// folder of the test's own (the kit reads and writes the current directory),
// with keys typed on the machine's keyboard, an audio sink that keeps what it
// is given, and a small module built with s3mbuild's library.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/program_test.h"
#include "common/scratch_dir.h"
#include "s3m_writer.h"
#include "song.h"
#include "synth.h"

namespace testing_pc {

// Keeps the stream the mixer hands to the host.
class KeepingSink : public machine::AudioSink {
 public:
  void open(const machine::AudioFormat& f) override {
    format = f;
    ++opens;
  }
  void write(const uint8_t* data, size_t n) override { bytes.insert(bytes.end(), data, data + n); }
  void close() override { ++closes; }

  size_t bytesPerFrame() const { return size_t(format.channels) * (format.bits == 8 ? 1 : 2); }
  // Sample `i` of frame `frame` as a signed 16-bit value (8-bit samples scaled up).
  int32_t sample(size_t frame, int channel) const {
    size_t at = frame * bytesPerFrame() + size_t(channel) * (format.bits == 8 ? 1 : 2);
    if (format.bits == 8) return (int32_t(bytes[at]) - 128) * 256;
    return int16_t(uint16_t(bytes[at] | (bytes[at + 1] << 8)));
  }
  size_t frames() const { return bytes.size() / bytesPerFrame(); }
  size_t frameAt(double seconds) const { return size_t(seconds * format.rate_hz); }
  // The loudest sample between two moments of virtual time.
  int32_t peak(double from_s, double to_s) const {
    int32_t top = 0;
    for (size_t f = frameAt(from_s); f < std::min(frames(), frameAt(to_s)); ++f)
      for (int c = 0; c < format.channels; ++c) top = std::max(top, std::abs(sample(f, c)));
    return top;
  }

  machine::AudioFormat format;
  int opens = 0, closes = 0;
  std::vector<uint8_t> bytes;
};

// Key scan codes (set 1) the set-up screen answers to.
enum Key : uint8_t { kEsc = 0x01, kEnter = 0x1C, kUp = 0x48, kDown = 0x50, kHome = 0x47, kEnd = 0x4F };

class KitTest : public ProgramTest {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_.path());
    host.sink = &sink;
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }

  // Types the keys one after another, from `start_s` on, a tenth of a second apart.
  void type(std::initializer_list<Key> keys, double start_s = 0.2) {
    double t = start_s;
    for (Key k : keys) {
      uint8_t scan = k;
      pc().clock.schedule(machine::ns_t(t * 1e9), [this, scan](machine::ns_t) { pc().keyboard.press(scan, false); });
      pc().clock.schedule(machine::ns_t((t + 0.05) * 1e9),
                          [this, scan](machine::ns_t) { pc().keyboard.release(scan, false); });
      t += 0.1;
    }
  }

  // Row `r` of the text screen, without its trailing blanks.
  std::string row(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(byteAt(0xB800, uint16_t((r * 80 + c) * 2)));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // The kit's way out of a failure: back in text mode, one line that starts
  // "MIDAS Error: " and says what went wrong, nothing after it.
  void expectErrorLine(const std::string& says) {
    EXPECT_EQ(videoMode(), 3);
    const std::string line = row(0);
    EXPECT_EQ(line.rfind("MIDAS Error: ", 0), 0u) << line;
    EXPECT_NE(line.find(says), std::string::npos) << line;
    EXPECT_EQ(row(1), "");
  }
  uint8_t attrAt(int r, int c) { return byteAt(0xB800, uint16_t((r * 80 + c) * 2 + 1)); }
  uint8_t videoMode() { return byteAt(0x40, 0x49); }
  uint32_t biosTicks() { return pc().memory.raw16(0x46C) | uint32_t(pc().memory.raw16(0x46E)) << 16; }

  static void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static void writeFile(const std::string& name, const std::string& text) {
    writeFile(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  static std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }


 public:
  // A two-channel module of one pattern (7.68 s): a looped square wave that
  // sounds from its first row to its last.
  static std::vector<uint8_t> smallModule() {
    const char* text = R"(
title "Small"
speed 6
tempo 125
channel a pan 3
channel b pan 12
order p0
instrument beep "Beep"
  rate_hz 8000 length_ms 200 loop_ms 100
  layer square
end
pattern p0
00 | C-5 beep v64 ... | G-5 beep v48 ...
32 | E-5 beep v64 ... | C-6 beep v48 ...
end
)";
    s3m::Song song = s3m::parseSong({{"small.txt", text}});
    std::vector<s3m::Sample> samples;
    for (const auto& ins : song.instruments) samples.push_back(s3m::synthesise(ins));
    return s3m::writeModule(song, samples);
  }

 protected:
  KeepingSink sink;

 private:
  ScratchDir scratch_;
  std::filesystem::path old_dir_;
};

}  // namespace testing_pc
