#include "host/output.h"

#include <fcntl.h>
#include <png.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "machine/romdata.h"

namespace host {

// --- OutputFile ---

namespace {

namespace fs = std::filesystem;

// Names under /dev and /proc stand for devices and open descriptors
// (/dev/stdout redirected to a file is a regular file): written in place,
// never replaced by a rename.
bool namesADevice(const std::string& path) { return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0; }

}  // namespace

bool OutputFile::open(std::string& error) {
  discard();
  reason_.clear();
  auto refuse = [&](const std::string& why) {
    error = "cannot write " + path_ + ": " + why;
    return false;
  };
  if (path_.empty()) return refuse("no file name");
  struct stat st;
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return refuse(std::strerror(EISDIR));
  if (exists && (!S_ISREG(st.st_mode) || namesADevice(path_))) {
    // Not blocking: a FIFO that nobody reads fails here instead of waiting.
    // Read as well as written where it is a file: the WAV's samples move
    // when it becomes RF64.
    const int mode = S_ISREG(st.st_mode) ? O_RDWR : O_WRONLY;
    fd_ = ::open(path_.c_str(), mode | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return refuse(errno == ENXIO && S_ISFIFO(st.st_mode) ? "nothing reads from the pipe" : std::strerror(errno));
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
  }
  // The temporary goes beside the file the name leads to, so that the
  // rename stays inside one file system and a link keeps pointing at it.
  std::error_code ec;
  fs::path target = exists ? fs::canonical(path_, ec) : fs::path(path_);
  if (ec) target = path_;
  target_ = target.string();
  // Hidden, unique to this process, and short enough for any file system.
  const std::string base = target.filename().string().substr(0, 200);
  static unsigned counter = 0;
  for (int attempt = 0;; ++attempt) {
    fs::path temp = target.parent_path() / ("." + base + "." + std::to_string(::getpid()) + "-" +
                                            std::to_string(counter++) + ".part");
    fd_ = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = temp.string();
      return true;
    }
    if (errno != EEXIST || attempt == 100) return refuse(std::strerror(errno));
  }
}

bool OutputFile::seekable() const { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0; }

std::FILE* OutputFile::stream() {
  if (!file_ && fd_ >= 0) {
    file_ = ::fdopen(fd_, "wb");
    if (!file_) fail(errno);
  }
  return file_;
}

void OutputFile::fail(int err) { fail(std::string(err ? std::strerror(err) : "a write failed")); }

void OutputFile::fail(const std::string& reason) {
  if (reason_.empty()) reason_ = reason;
}

bool OutputFile::close() {
  if (fd_ < 0) return true;
  if (file_) {
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) fail(errno);
  }
  // The data reach the disk before the name does; a write the disk could
  // not keep after all is seen here.
  if (!temp_.empty() && !failed() && ::fsync(fd_) != 0) fail(errno);
  if ((file_ ? std::fclose(file_) : ::close(fd_)) != 0) fail(errno);
  file_ = nullptr;
  fd_ = -1;
  return !failed();
}

bool OutputFile::commit(std::string& error) {
  if (fd_ < 0 && temp_.empty()) {
    if (failed()) error = "cannot write " + path_ + ": " + reason_;
    return !failed();
  }
  if (close() && !temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
  if (failed()) {
    discard();
    error = "cannot write " + path_ + ": " + reason_;
    return false;
  }
  temp_.clear();
  return true;
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  else if (fd_ >= 0) ::close(fd_);
  file_ = nullptr;
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

namespace {

void appendUtf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
}

}  // namespace

namespace {

// libpng's error and warning lines would be a second line of ours: the
// failure is told by the file's error instead.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Writes a PNG of w x h pixels whose rows lie `stride` bytes apart: 8-bit
// indexed with `palette` (256 colours) when it is given, else 8-bit RGB.
bool encodePng(OutputFile& out, int w, int h, const png_color* palette, const uint8_t* rows, size_t stride) {
  std::FILE* f = out.stream();
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  errno = 0;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    out.fail(errno);  // a short write (the disk full), or "a write failed"
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<uint8_t*>(rows + size_t(y) * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return !out.failed();
}

// Writes `out` with `encode` and gives it its name.
template <typename Encode>
bool writeWhole(const std::string& path, std::string& error, Encode encode) {
  OutputFile out(path);
  if (!out.open(error)) return false;
  encode(out);
  return out.commit(error);
}

}  // namespace

bool writePng(const machine::Frame& frame, const std::string& path, std::string& error) {
  return writeWhole(path, error, [&](OutputFile& out) { writePng(frame, out); });
}

bool writePng(const machine::Frame& frame, OutputFile& out) {
  const int w = frame.width(), h = frame.height();
  if (frame.mode == machine::VideoMode::Graphics320x200) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
      palette[i].red = machine::dacTo8(frame.dac[i * 3]);
      palette[i].green = machine::dacTo8(frame.dac[i * 3 + 1]);
      palette[i].blue = machine::dacTo8(frame.dac[i * 3 + 2]);
    }
    return encodePng(out, w, h, palette, frame.pixels.data(), size_t(w));
  }
  std::vector<uint8_t> rgb;
  machine::renderRgb(frame, rgb);
  return encodePng(out, w, h, nullptr, rgb.data(), size_t(w) * 3);
}

bool writePngRgb(const uint8_t* rgb, int w, int h, const std::string& path, std::string& error) {
  return writeWhole(path, error, [&](OutputFile& out) { encodePng(out, w, h, nullptr, rgb, size_t(w) * 3); });
}

namespace {

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;

// The word hash (see frameHash) folds its four lanes, the odd pixel (none
// in either mode) and the pixel count into one.
uint64_t finishHash(uint64_t l0, uint64_t l1, uint64_t l2, uint64_t l3, uint64_t tail, size_t pixels) {
  uint64_t h = kFnvBasis;
  for (uint64_t v : {l0, l1, l2, l3, tail, uint64_t(pixels)}) h = (h ^ v) * kFnvPrime;
  return h;
}

}  // namespace

uint64_t frameHash(const machine::Frame& frame) {
  if (frame.mode == machine::VideoMode::Graphics320x200) {
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
      lut[i] = uint32_t(machine::dacTo8(frame.dac[i * 3])) | uint32_t(machine::dacTo8(frame.dac[i * 3 + 1])) << 8 |
               uint32_t(machine::dacTo8(frame.dac[i * 3 + 2])) << 16;
    // hashPixels over lut[pixel], eight pixels (a word for each lane) a
    // step, the high half of each word from a table of its own.
    static_assert(64000 % 8 == 0);
    uint64_t lo[256], hi[256];
    for (int i = 0; i < 256; ++i) lo[i] = lut[i], hi[i] = uint64_t(lut[i]) << 32;
    uint64_t l0 = kFnvBasis, l1 = kFnvBasis ^ 1, l2 = kFnvBasis ^ 2, l3 = kFnvBasis ^ 3;
    const uint8_t* p = frame.pixels.data();
    for (size_t i = 0; i < 64000; i += 8) {
      l0 = (l0 ^ (lo[p[i]] | hi[p[i + 1]])) * kFnvPrime;
      l1 = (l1 ^ (lo[p[i + 2]] | hi[p[i + 3]])) * kFnvPrime;
      l2 = (l2 ^ (lo[p[i + 4]] | hi[p[i + 5]])) * kFnvPrime;
      l3 = (l3 ^ (lo[p[i + 6]] | hi[p[i + 7]])) * kFnvPrime;
    }
    return finishHash(l0, l1, l2, l3, 0, 64000);
  }
  // Text: the 720 x 400 picture as renderRgb draws it, a line of pixels at
  // a time (360 words a line: each line starts again at lane 0).
  const machine::Frame& f = frame;
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i)
    lut[i] = uint32_t(machine::dacTo8(f.dac[i * 3])) | uint32_t(machine::dacTo8(f.dac[i * 3 + 1])) << 8 |
             uint32_t(machine::dacTo8(f.dac[i * 3 + 2])) << 16;
  uint64_t l0 = kFnvBasis, l1 = kFnvBasis ^ 1, l2 = kFnvBasis ^ 2, l3 = kFnvBasis ^ 3;
  uint32_t line[720];
  for (int row = 0; row < 25; ++row) {
    for (int y = 0; y < 16; ++y) {
      for (int col = 0; col < 80; ++col) {
        const uint8_t ch = f.pixels[(row * 80 + col) * 2];
        const uint8_t attr = f.pixels[(row * 80 + col) * 2 + 1];
        const uint8_t fg = attr & 0x0F;
        const uint8_t bg = f.blink_attribute ? (attr >> 4) & 7 : attr >> 4;
        const bool hidden = f.blink_attribute && (attr & 0x80) && !f.blink_phase_on;
        const bool line_char = ch >= 0xC0 && ch <= 0xDF;  // ninth column repeats the eighth
        const bool cursor_here = f.cursor_shown && row == f.cursor_row && col == f.cursor_col;
        const uint8_t bits = hidden ? 0 : machine::kVgaFont8x16[ch * 16 + y];
        uint16_t row_bits = uint16_t(bits << 1) | ((line_char && (bits & 1)) ? 1 : 0);
        if (cursor_here && y >= f.cursor_start && y <= f.cursor_end) row_bits = 0x1FF;
        const uint32_t fgc = lut[f.attr_palette[fg]], bgc = lut[f.attr_palette[bg]];
        for (int x = 0; x < 9; ++x) line[col * 9 + x] = (row_bits & (0x100 >> x)) ? fgc : bgc;
      }
      for (int w = 0; w < 360; w += 4) {
        l0 = (l0 ^ (uint64_t(line[2 * w]) | uint64_t(line[2 * w + 1]) << 32)) * kFnvPrime;
        l1 = (l1 ^ (uint64_t(line[2 * w + 2]) | uint64_t(line[2 * w + 3]) << 32)) * kFnvPrime;
        l2 = (l2 ^ (uint64_t(line[2 * w + 4]) | uint64_t(line[2 * w + 5]) << 32)) * kFnvPrime;
        l3 = (l3 ^ (uint64_t(line[2 * w + 6]) | uint64_t(line[2 * w + 7]) << 32)) * kFnvPrime;
      }
    }
  }
  return finishHash(l0, l1, l2, l3, 0, 720 * 400);
}

FrameHashFile::~FrameHashFile() { stopWorker(); }

bool FrameHashFile::open(std::string& error) {
  if (!out_.open(error)) return false;
  if (!out_.stream()) {
    out_.commit(error);  // the reason, and nothing left behind
    return false;
  }
  worker_ = std::thread([this] { work(); });
  return true;
}

void FrameHashFile::add(const machine::Frame& frame) {
  if (!worker_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return added_ - hashed_ < kSlots; });
  lock.unlock();
  slots_[added_ % kSlots] = frame;  // a free slot: the worker is past it
  lock.lock();
  ++added_;
  // The worker is woken for a batch, not for every frame.
  if (added_ - hashed_ >= kBatch) changed_.notify_all();
}

void FrameHashFile::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return added_ - hashed_ >= kBatch || closing_; });
    if (hashed_ == added_) return;  // closing, and every frame written
    while (hashed_ < added_) {  // the batch and whatever came meanwhile
      lock.unlock();
      const machine::Frame& f = slots_[hashed_ % kSlots];
      // After a failed write the file will not be kept: the frames are only
      // taken off the queue.
      if (!out_.failed() && std::fprintf(out_.stream(), "%llu %.6f %016llx\n", (unsigned long long)f.index,
                                         double(f.time_ns) / 1e9, (unsigned long long)frameHash(f)) < 0)
        out_.fail(errno);
      lock.lock();
      ++hashed_;
      if (added_ - hashed_ == kSlots - 1) changed_.notify_all();  // the machine may wait for this slot
    }
  }
}

void FrameHashFile::stopWorker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

bool FrameHashFile::finish(std::string& error) {
  stopWorker();
  return out_.commit(error);
}

std::string textScreen(machine::Machine& m, bool all_rows) {
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) {
    int keep = 0;
    for (int c = 79; c >= 0; --c) {
      uint8_t ch = m.memory.raw(0xB8000 + uint32_t(r * 80 + c) * 2);
      if (ch != 0x20 && ch != 0x00) {
        keep = c + 1;
        break;
      }
    }
    std::string line;
    for (int c = 0; c < keep; ++c) appendUtf8(line, machine::kCp437Unicode[m.memory.raw(0xB8000 + uint32_t(r * 80 + c) * 2)]);
    rows.push_back(line);
  }
  if (!all_rows) {
    int cursor_row = m.vga.cursorLocation() / 80;
    while (!rows.empty() && rows.back().empty() && int(rows.size()) > cursor_row) rows.pop_back();
  }
  std::string out;
  for (const auto& line : rows) out += line + "\n";
  return out;
}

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
  error = "cannot write " + out_.path() + ": a WAV file needs a seekable file, not a pipe";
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
