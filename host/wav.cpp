#include "host/wav.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

namespace {

// What went wrong in libsndfile: the system's reason where there is one
// (errno, taken right after the call), else libsndfile's own.
std::string sndfileFailure(const char* message) {
  if (errno) return std::strerror(errno);
  std::string m = message;
  if (m.rfind("System error : ", 0) == 0) m = m.substr(15);
  if (!m.empty() && m.back() == '.') m.pop_back();
  return m;
}

}  // namespace

WavSink::~WavSink() {
  if (sf_) sf_close(sf_);
}

bool WavSink::prepare(std::string& error) {
  if (!out_.open(error)) return false;
  if (out_.seekable()) return true;
  out_.discard();
  error = "cannot write " + shownName(out_.path()) + ": a WAV file needs a seekable file, not a pipe";
  return false;
}

void WavSink::open(const machine::AudioFormat& format) {
  if (opened_ || !out_.isOpen()) return;
  opened_ = true;
  format_ = format;
  SF_INFO info{};
  info.samplerate = int(format.rate_hz);
  info.channels = format.channels;
  info.format = SF_FORMAT_WAV | (format.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
  errno = 0;
  sf_ = sf_open_fd(out_.fd(), SFM_WRITE, &info, SF_FALSE);
  if (!sf_) out_.fail(sndfileFailure(sf_strerror(nullptr)));
}

void WavSink::write(const uint8_t* data, size_t bytes) {
  if (!sf_ || out_.failed()) return;  // a file that failed takes no more
  errno = 0;
  const sf_count_t n = sf_write_raw(sf_, data, sf_count_t(bytes));
  if (n != sf_count_t(bytes)) out_.fail(sndfileFailure(sf_strerror(sf_)));
  data_bytes_ += bytes;
}

void WavSink::close() {
  if (!sf_) return;
  errno = 0;
  const int status = sf_close(sf_);
  sf_ = nullptr;
  if (status != 0) out_.fail(sndfileFailure(sf_error_number(status)));
  // libsndfile's WAV sizes are 32 bits: past them the header would lie.
  if (data_bytes_ > limit_ && !out_.failed()) toRf64();
}

bool WavSink::finish(std::string& error) {
  if (!opened_ && out_.isOpen()) {
    open(machine::AudioFormat{});
    close();
  }
  return out_.commit(error);
}

// The finished WAV (a 44-byte header, then the samples) becomes RF64: the
// samples move 36 bytes on, from the end backwards, to make room for the
// "ds64" chunk that holds the 64-bit sizes.
//
//   0x00  "RF64", 0xFFFFFFFF, "WAVE"
//   0x0C  "ds64", 28: RIFF size, data size, sample frames (64 bits each),
//         table length 0 (32 bits)
//   0x30  "fmt ", 16: PCM, channels, rate, bytes a second, block, bits
//   0x48  "data", 0xFFFFFFFF, then the samples and a pad byte if their
//         count is odd
void WavSink::toRf64() {
  constexpr uint64_t kWavHeader = 44, kRf64Header = 80;
  const int fd = out_.fd();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;  // a device keeps no header
  const uint64_t data = data_bytes_, pad = data & 1;
  std::vector<uint8_t> block(1 << 20);
  for (uint64_t end = data; end > 0;) {
    const uint64_t n = std::min<uint64_t>(block.size(), end);
    end -= n;
    if (::pread(fd, block.data(), n, off_t(kWavHeader + end)) != ssize_t(n) ||
        ::pwrite(fd, block.data(), n, off_t(kRf64Header + end)) != ssize_t(n))
      return out_.fail(errno);
  }
  std::vector<uint8_t> h;
  auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
  auto le = [&](uint64_t v, int bytes) { for (int i = 0; i < bytes; ++i) h.push_back(uint8_t(v >> (8 * i))); };
  const uint16_t block_align = uint16_t(format_.channels * format_.bits / 8);
  tag("RF64"), le(0xFFFFFFFF, 4), tag("WAVE");
  tag("ds64"), le(28, 4), le(kRf64Header - 8 + data + pad, 8), le(data, 8), le(data / block_align, 8), le(0, 4);
  tag("fmt "), le(16, 4), le(1, 2), le(format_.channels, 2), le(format_.rate_hz, 4),
      le(uint64_t(format_.rate_hz) * block_align, 4), le(block_align, 2), le(format_.bits, 2);
  tag("data"), le(0xFFFFFFFF, 4);
  if (pad) h.push_back(0);  // written at the end, after the samples
  const size_t head = size_t(kRf64Header);
  if (::pwrite(fd, h.data(), head, 0) != ssize_t(head) ||
      (pad && ::pwrite(fd, h.data() + head, 1, off_t(kRf64Header + data)) != 1) ||
      ::ftruncate(fd, off_t(kRf64Header + data + pad)) != 0)
    out_.fail(errno);
}

}  // namespace host
