#include "host/record.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/output_file.h"
#include "host/signals.h"

extern char** environ;

namespace host {

namespace {

// The display rate 25175000 / 359200 Hz in lowest terms.
constexpr const char* kFrameRate = "125875/1796";

std::string lowerCase(const std::string& s) {
  std::string lower;
  for (char c : s) lower += char(std::tolower(uint8_t(c)));
  return lower;
}

// FILE's folder (with its slash, or empty) and its name.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name's extension with its dot ("" for none), which tells ffmpeg the
// container.
std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
}

// Creates folder/.name.XXXXXX<suffix> exclusively (mode 0600) and opens it;
// its name and descriptor, or fd -1 with errno set.
int createBeside(const std::string& folder, const std::string& name, const std::string& suffix, std::string& made) {
  std::string templ = folder + "." + name + ".XXXXXX" + suffix;
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = mkostemps(buf.data(), int(suffix.size()), O_CLOEXEC);
  if (fd >= 0) holdTemporary(made = buf.data());  // removed if the process must end at once
  return fd;
}

// The first message ffmpeg wrote to its log (the cause; what follows is
// what it gave up), short and on one line.
std::string firstMessage(int log_fd) {
  if (log_fd < 0) return "";
  std::string text(4096, '\0');
  ssize_t n = pread(log_fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? size_t(n) : 0);
  std::string line;
  for (size_t from = 0; line.empty() && from < text.size();) {
    size_t end = text.find_first_of("\r\n", from);
    if (end == std::string::npos) end = text.size();
    line = text.substr(from, end - from);
    from = end + 1;
    while (!line.empty() && std::isspace(uint8_t(line.back()))) line.pop_back();
  }
  // "[nut @ 0x55d0c4a3c2c0] " names ffmpeg's part, not what went wrong.
  if (!line.empty() && line[0] == '[') {
    size_t close = line.find("] ");
    if (close != std::string::npos && line.find(" @ 0x") < close) line.erase(0, close + 2);
  }
  for (char& c : line)
    if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
  constexpr size_t kMax = 120;
  if (line.size() > kMax) line = line.substr(0, kMax - 3) + "...";
  return line;
}

std::string describeStatus(int status) {
  if (WIFSIGNALED(status)) return "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "ffmpeg exited with status " + std::to_string(WEXITSTATUS(status));
  return "ffmpeg did not finish";
}

// Starts ffmpeg with args; stdin_fd (or -1) becomes its standard input, its
// messages go to log_fd (or nowhere). It runs in a process group of its own,
// so that Ctrl+C in the terminal reaches the host, which ends the run in
// order, and not the encoder in the middle of a frame.
bool spawnFfmpeg(const std::vector<std::string>& args, int stdin_fd, int log_fd, pid_t& pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("ffmpeg"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (log_fd >= 0) posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attr, argv.data(), environ);
  if (rc == 0) holdChild(pid);  // killed if the process must end at once
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

int waitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return releaseChild(pid), -1;
  releaseChild(pid);
  return status;
}

bool succeeded(int status) { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Why an ffmpeg run failed: its own first message, else how it ended.
std::string why(int status, int log_fd) {
  std::string message = firstMessage(log_fd);
  return message.empty() ? describeStatus(status) : message;
}

// ffmpeg's messages: a file in memory, which needs no room on the disk and
// leaves nothing behind (-1, where there is none: the messages are dropped).
int messageLog(const char* name) { return memfd_create(name, MFD_CLOEXEC); }

// BT.709 in limited range (Y 16-235, Cb and Cr 16-240) from 8-bit RGB.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;

uint8_t lumaOf(double r, double g, double b) {
  return uint8_t(16.5 + 219.0 / 255 * (kKr * r + kKg * g + kKb * b));
}

void chromaOf(double r, double g, double b, uint8_t& cb, uint8_t& cr) {
  const double y = kKr * r + kKg * g + kKb * b;
  cb = uint8_t(std::clamp(128.5 + 224.0 / 255 * (b - y) / (2 * (1 - kKb)), 16.0, 240.0));
  cr = uint8_t(std::clamp(128.5 + 224.0 / 255 * (r - y) / (2 * (1 - kKr)), 16.0, 240.0));
}

}  // namespace

Recorder::Recorder(std::string path) : path_(std::move(path)), kind_(kindOf(path_)) {}

Recorder::~Recorder() {
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  if (encoder_ > 0) waitStatus(encoder_);
  if (audio_) std::fclose(audio_);
  if (audio_fd_ >= 0) ::close(audio_fd_);
  if (encoder_log_ >= 0) ::close(encoder_log_);
  removeFiles();
}

void Recorder::removeFiles() {
  for (const std::string* part : {&video_part_, &audio_part_})
    if (!part->empty()) std::remove(part->c_str()), releaseTemporary(*part);
  if (!committed_ && !temp_path_.empty()) std::remove(temp_path_.c_str());
  releaseTemporary(temp_path_);
}

Recorder::Kind Recorder::kindOf(const std::string& path) {
  std::string folder, name;
  splitPath(path, folder, name);
  const std::string ext = lowerCase(extensionOf(name));
  return ext == ".mp4" || ext == ".m4v" || ext == ".mov" ? Kind::kShare : Kind::kArchive;
}

bool Recorder::writesContainer(const std::string& path) {
  return kindOf(path) == Kind::kShare || lowerCase(extensionOf(path.substr(path.rfind('/') + 1))) == ".mkv";
}

bool Recorder::ffmpegFound() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t colon = dirs.find(':', pos);
    std::string dir = dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    pos = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
    std::string exe = (dir.empty() ? "." : dir) + "/ffmpeg";
    struct stat st;
    if (stat(exe.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(exe.c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool Recorder::start(std::string& error) {
  if (!ffmpegFound()) {
    error = "--record needs ffmpeg, which is not installed (Debian package: ffmpeg)";
    return false;
  }
  // A link keeps pointing where it did: the recording replaces its target.
  target_ = path_;
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path_.c_str(), nullptr);
    if (!real) {
      error = "cannot write " + shownName(path_) + ": " + std::strerror(errno);
      return false;
    }
    target_ = real;
    std::free(real);
  }
  // Only a file is replaced, never a folder, a device or a FIFO.
  std::string folder, name;
  splitPath(target_, folder, name);
  if (name.empty() || (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
    error = "cannot write " + path_ + ": not a regular file";
    return false;
  }
  // Every file is made beside FILE before the run is spent on it: the file
  // under its hidden name (with FILE's extension, which tells ffmpeg the
  // container) and the side files.
  for (auto [part, suffix] : {std::pair{&temp_path_, extensionOf(name)},
                              {&video_part_, std::string(".video.nut")}, {&audio_part_, std::string(".sound.pcm")}}) {
    const int fd = createBeside(folder, name, suffix, *part);
    if (fd < 0) {
      error = "cannot write " + shownName(path_) + ": " + std::strerror(errno);
      removeFiles();
      return false;
    }
    if (part == &temp_path_) {
      // FILE gets the mode of a new file, or keeps the one it had.
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, stat(target_.c_str(), &st) == 0 ? st.st_mode & 0777 : 0666 & ~mask);
    }
    if (part == &audio_part_) audio_fd_ = fd;
    else ::close(fd);
  }

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("--record: no pipe to ffmpeg: ") + std::strerror(errno);
    return false;
  }
  // A dead encoder shows as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args = {"-hide_banner", "-nostats", "-loglevel", "error", "-y", "-f", "rawvideo"};
  if (kind_ == Kind::kShare) {
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-s",
                             std::to_string(kShareWidth) + "x" + std::to_string(kShareHeight), "-framerate",
                             kFrameRate, "-i", "pipe:0",
                             // Flat blocks: a low constant quantizer keeps each
                             // pixel's colour within a few steps, at such quantizers
                             // the deblocking filter leaves block edges alone, and
                             // without the psychovisual tweaks no grain is added.
                             "-c:v", "libx264", "-profile:v", "high", "-preset", "veryfast", "-tune", "psnr",
                             "-qp", "10", "-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", "bt709",
                             "-color_primaries", "bt709", "-color_trc", "bt709"});
  } else {
    args.insert(args.end(), {"-pix_fmt", "rgb24", "-s", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                             "-framerate", kFrameRate, "-i", "pipe:0", "-c:v", "libx264", "-preset", "ultrafast",
                             "-qp", "0", "-pix_fmt", "yuv444p"});
  }
  args.insert(args.end(), {"-aspect", "4:3", "-f", "nut", video_part_});
  encoder_log_ = messageLog("ffmpeg-encoder");
  bool ok = spawnFfmpeg(args, fds[0], encoder_log_, encoder_);
  ::close(fds[0]);
  if (!ok) {
    ::close(fds[1]);
    encoder_ = -1;
    error = "--record: cannot start ffmpeg";
    return false;
  }
  pipe_fd_ = fds[1];
  if (kind_ == Kind::kShare) {
    canvas_.assign(size_t(kShareWidth) * kShareHeight * 3 / 2, 128);
    std::fill_n(canvas_.begin(), size_t(kShareWidth) * kShareHeight, 16);  // black
  } else {
    canvas_.assign(size_t(kWidth) * kHeight * 3, 0);
  }
  return true;
}

void Recorder::drawCanvas(const machine::Frame& f, std::vector<uint8_t>& canvas) {
  canvas.resize(size_t(kWidth) * kHeight * 3);
  if (f.mode != machine::VideoMode::Graphics320x200) {
    machine::renderRgb(f, canvas);  // 720 x 400 already
    return;
  }
  uint8_t lut[256][3];
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) lut[i][c] = machine::dacTo8(f.dac[i * 3 + c]);
  static const auto columns = [] {
    std::array<uint16_t, kWidth> c{};
    for (int x = 0; x < kWidth; ++x) c[x] = uint16_t(x * 320 / kWidth);
    return c;
  }();
  for (int y = 0; y < 200; ++y) {
    const uint8_t* src = &f.pixels[size_t(y) * 320];
    uint8_t* row = &canvas[size_t(y) * 2 * kWidth * 3];
    for (int x = 0; x < kWidth; ++x) std::memcpy(row + x * 3, lut[src[columns[x]]], 3);
    std::memcpy(row + kWidth * 3, row, kWidth * 3);
  }
}

void Recorder::drawShareCanvas(const machine::Frame& f, std::vector<uint8_t>& yuv) {
  constexpr int W = kShareWidth, H = kShareHeight;
  yuv.resize(size_t(W) * H * 3 / 2);
  // The source column of each canvas column: mode 13h 4 wide. Text has 16
  // canvas columns for each 9-pixel cell: seven source columns 2 wide, then
  // the eighth and ninth 1 wide side by side, so that those two share one
  // chroma column and every other text pixel has chroma of its own.
  static const auto graphicsColumns = [] {
    std::array<uint16_t, W> c{};
    for (int x = 0; x < W; ++x) c[x] = uint16_t(x / 4);
    return c;
  }();
  static const auto textColumns = [] {
    std::array<uint16_t, W> c{};
    for (int x = 0; x < W; ++x) {
      const int within = x % 16;
      c[x] = uint16_t(x / 16 * 9 + (within < 14 ? within / 2 : within - 7));
    }
    return c;
  }();
  const bool graphics = f.mode == machine::VideoMode::Graphics320x200;
  const auto& columns = graphics ? graphicsColumns : textColumns;
  const int src_w = f.width(), row_scale = H / f.height();  // 4 or 2
  std::vector<uint8_t> rgb;
  machine::renderRgb(f, rgb);

  uint8_t* luma = yuv.data();
  std::vector<uint8_t> src_luma(size_t(src_w) * f.height());
  for (size_t i = 0; i < src_luma.size(); ++i) src_luma[i] = lumaOf(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
  for (int y = 0; y < H; ++y) {
    const uint8_t* src = &src_luma[size_t(y / row_scale) * src_w];
    uint8_t* out = luma + size_t(y) * W;
    for (int x = 0; x < W; ++x) out[x] = src[columns[x]];
  }
  // Each chroma sample covers a 2 x 2 block of the canvas: one source row,
  // and one source column or (text, the cell's last two) two.
  uint8_t* cb_plane = yuv.data() + size_t(W) * H;
  uint8_t* cr_plane = cb_plane + size_t(W / 2) * (H / 2);
  for (int cy = 0; cy < H / 2; ++cy) {
    const uint8_t* src = &rgb[size_t(cy * 2 / row_scale) * src_w * 3];
    for (int cx = 0; cx < W / 2; ++cx) {
      const uint8_t* a = src + columns[cx * 2] * 3;
      const uint8_t* b = src + columns[cx * 2 + 1] * 3;
      chromaOf((a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0, (a[2] + b[2]) / 2.0, cb_plane[size_t(cy) * (W / 2) + cx],
               cr_plane[size_t(cy) * (W / 2) + cx]);
    }
  }
}

void Recorder::frame(const machine::Frame& f) {
  if (pipe_fd_ < 0) return;
  // Indexes before this one that were never shown repeat the last picture.
  while (frames_written_ < f.index && pipe_fd_ >= 0) writeCanvas();
  if (frames_written_ > f.index || pipe_fd_ < 0) return;
  if (kind_ == Kind::kShare) drawShareCanvas(f, canvas_);
  else drawCanvas(f, canvas_);
  writeCanvas();
}

void Recorder::writeCanvas() {
  const uint8_t* p = canvas_.data();
  size_t left = canvas_.size();
  while (left > 0) {
    ssize_t n = ::write(pipe_fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      encoder_stopped_ = true;
      ::close(pipe_fd_);
      pipe_fd_ = -1;
      return;
    }
    p += n;
    left -= size_t(n);
  }
  ++frames_written_;
}

void Recorder::open(const machine::AudioFormat& format) {
  if (audio_ || have_audio_ || audio_fd_ < 0) return;
  format_ = format;
  audio_ = fdopen(audio_fd_, "wb");
  if (!audio_) {
    if (audio_error_.empty()) audio_error_ = std::string("the sound's side file: ") + std::strerror(errno);
    return;
  }
  audio_fd_ = -1;
  have_audio_ = true;
}

void Recorder::write(const uint8_t* data, size_t bytes) {
  if (!audio_) return;
  if (std::fwrite(data, 1, bytes, audio_) != bytes && audio_error_.empty())
    audio_error_ = std::string("the sound's side file: ") + std::strerror(errno);
}

void Recorder::close() {
  if (!audio_) return;
  if (std::fclose(audio_) != 0 && audio_error_.empty())
    audio_error_ = std::string("the sound's side file: ") + std::strerror(errno);
  audio_ = nullptr;
}

bool Recorder::finish(std::string& error) {
  close();
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  pipe_fd_ = -1;
  const int encoded = encoder_ > 0 ? waitStatus(encoder_) : -1;
  encoder_ = -1;
  const std::string failed = "cannot write " + shownName(path_) + ": ";
  auto fail = [&](const std::string& what) {
    error = failed + what;
    removeFiles();
    return false;
  };
  if (encoder_stopped_ || !succeeded(encoded))
    return fail("ffmpeg stopped encoding the pictures (" + why(encoded, encoder_log_) + ")");
  if (!audio_error_.empty()) return fail(audio_error_);
  if (frames_written_ == 0) return fail("no frame was shown");

  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y",
                                   "-i", video_part_};
  if (have_audio_) {
    args.insert(args.end(), {"-f", format_.bits == 8 ? "u8" : "s16le", "-ar", std::to_string(format_.rate_hz),
                             "-ac", std::to_string(format_.channels), "-i", audio_part_});
  }
  args.insert(args.end(), {"-map", "0:v", "-c:v", "copy"});
  if (have_audio_) {
    args.insert(args.end(), {"-map", "1:a"});
    if (kind_ == Kind::kShare) args.insert(args.end(), {"-c:a", "aac", "-b:a", "256k"});
    else args.insert(args.end(), {"-c:a", "flac"});
  }
  // The index first, so that the file plays while it downloads.
  if (kind_ == Kind::kShare) args.insert(args.end(), {"-movflags", "+faststart"});
  args.push_back(temp_path_);
  const int mux_log = messageLog("ffmpeg-mux");
  pid_t mux = -1;
  const bool spawned = spawnFfmpeg(args, -1, mux_log, mux);
  const int muxed = spawned ? waitStatus(mux) : -1;
  const std::string mux_why = spawned ? why(muxed, mux_log) : "cannot start ffmpeg";
  if (mux_log >= 0) ::close(mux_log);
  if (!succeeded(muxed)) return fail("ffmpeg could not put pictures and sound together (" + mux_why + ")");

  // On the disk before it takes FILE's name.
  const int fd = ::open(temp_path_.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  const int sync_errno = errno;
  if (fd >= 0) ::close(fd);
  if (!synced) return fail(std::strerror(sync_errno));
  if (std::rename(temp_path_.c_str(), target_.c_str()) != 0) return fail(std::strerror(errno));
  committed_ = true;
  removeFiles();
  return true;
}

}  // namespace host
