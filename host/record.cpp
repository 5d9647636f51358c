#include "host/record.h"

#include "host/presentation.h"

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
// The samples ffmpeg's AAC encoder puts before the sound (its priming).
constexpr uint64_t kAacPriming = 1024;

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
  // ffmpeg takes a new buffer for every picture (9 MB at 2160p), which
  // glibc would map afresh and the kernel zero each time (a third of the
  // encoder's time): kept in the heap instead, unless the tunables are set.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  static char tunables[] = "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=134217728:glibc.malloc.trim_threshold=536870912";
  if (!std::getenv("GLIBC_TUNABLES")) env.push_back(tunables);
  env.push_back(nullptr);
  int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attr, argv.data(), env.data());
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

}  // namespace

Recorder::Recorder(std::string path, ShareSettings share)
    : path_(std::move(path)), kind_(kindOf(path_)), share_(share) {
  if (share_.size.width <= 0) share_.size = kDefaultVideoSize;
  fps_asked_ = share_.fps != 0;
  if (share_.fps != 70) share_.fps = 60;
  // The monitor's look takes the most: a few threads of the machine's for it.
  maker_.setThreads(int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u)));
}

Recorder::~Recorder() {
  stopWorker(true);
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
  if (kind_ == Kind::kArchive && fps_asked_) {
    error = "--video-fps: the archive (" + shownName(path_) + ") keeps the display's own rate; only a .mp4, .m4v or .mov takes it";
    return false;
  }
  if (kind_ == Kind::kShare && (share_.size.width % 2 != 0 || share_.size.height % 2 != 0)) {
    error = "--video-size: " + std::to_string(share_.size.width) + "x" + std::to_string(share_.size.height) +
            " is not even in both directions, which a shared video (4:2:0) needs";
    return false;
  }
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
    error = "cannot write " + shownName(path_) + ": not a regular file";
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
  // A large pipe: a picture of 2160p is 9 MB, which goes in fewer, longer
  // writes (the most Linux gives without privileges; a smaller one where
  // it gives less).
  for (int size = 1 << 20; size >= 1 << 16 && fcntl(fds[1], F_SETPIPE_SZ, size) < 0; size >>= 1) {
  }
  // A dead encoder shows as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args = {"-hide_banner", "-nostats", "-loglevel", "error", "-y", "-f", "rawvideo"};
  const std::string rate = share_.fps == 60 ? "60" : kFrameRate;
  if (kind_ == Kind::kShare) {
    const std::string size = std::to_string(share_.size.width) + "x" + std::to_string(share_.size.height);
    const std::string gop = std::to_string(share_.fps / 2);
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-s", size, "-framerate", rate, "-i", "pipe:0",
                             // What video sites ask for: High profile, 4:2:0, a
                             // closed GOP of half a second, two B-frames; a low
                             // constant rate factor keeps the flat pixels flat,
                             // and without the psychovisual tweaks no grain is
                             // added.
                             "-c:v", "libx264", "-profile:v", "high", "-preset", "veryfast", "-tune", "psnr",
                             "-crf", "14", "-g", gop, "-bf", "2", "-pix_fmt", "yuv420p", "-color_range", "tv",
                             "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                             // square pixels, said so
                             "-aspect", std::to_string(share_.size.width) + ":" + std::to_string(share_.size.height)});
  } else {
    // libx264rgb codes the RGB planes themselves (no YUV step), losslessly.
    args.insert(args.end(), {"-pix_fmt", "rgb24", "-s", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                             "-framerate", kFrameRate, "-i", "pipe:0", "-c:v", "libx264rgb", "-preset", "ultrafast",
                             "-qp", "0", "-pix_fmt", "rgb24", "-color_range", "pc", "-aspect", "4:3"});
  }
  args.insert(args.end(), {"-f", "nut", video_part_});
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
  worker_ = std::thread([this] { work(); });
  if (kind_ == Kind::kShare) {
    const size_t luma = size_t(share_.size.width) * share_.size.height;
    canvas_.assign(luma * 3 / 2, 128);
    std::fill_n(canvas_.begin(), luma, 16);  // black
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

void Recorder::toYuv420(const uint8_t* rgb, int w, int h, std::vector<uint8_t>& yuv) {
  // BT.709 in limited range (Y 16-235, Cb and Cr 16-240) from 8-bit RGB, in
  // sixteen fractional bits.
  constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
  constexpr double kY = 219.0 / 255 * 65536, kCb = 224.0 / 255 / (2 * (1 - kKb)) * 65536,
                   kCr = 224.0 / 255 / (2 * (1 - kKr)) * 65536;
  constexpr int32_t yr = int32_t(kKr * kY + 0.5), yg = int32_t(kKg * kY + 0.5), yb = int32_t(kKb * kY + 0.5);
  constexpr int32_t ur = int32_t(-kKr * kCb - 0.5), ug = int32_t(-kKg * kCb - 0.5), ub = int32_t((1 - kKb) * kCb + 0.5);
  constexpr int32_t vr = int32_t((1 - kKr) * kCr + 0.5), vg = int32_t(-kKg * kCr - 0.5), vb = int32_t(-kKb * kCr - 0.5);
  yuv.resize(size_t(w) * h * 3 / 2);
  uint8_t* luma = yuv.data();
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
    const uint8_t* p = rgb + i * 3;
    luma[i] = uint8_t((yr * p[0] + yg * p[1] + yb * p[2] + (16 << 16) + (1 << 15)) >> 16);
  }
  uint8_t* cb = yuv.data() + size_t(w) * h;
  uint8_t* cr = cb + size_t(w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y) {
    const uint8_t* top = rgb + size_t(y) * 2 * w * 3;
    const uint8_t* bottom = top + size_t(w) * 3;
    for (int x = 0; x < w / 2; ++x) {
      const uint8_t *a = top + x * 6, *b = bottom + x * 6;
      // The sums of the 2 x 2 block: a quarter of them in 18 bits.
      const int32_t r = a[0] + a[3] + b[0] + b[3], g = a[1] + a[4] + b[1] + b[4], bl = a[2] + a[5] + b[2] + b[5];
      const size_t at = size_t(y) * (w / 2) + size_t(x);
      cb[at] = uint8_t(std::clamp((ur * r + ug * g + ub * bl + (128 << 18) + (1 << 17)) >> 18, 16, 240));
      cr[at] = uint8_t(std::clamp((vr * r + vg * g + vb * bl + (128 << 18) + (1 << 17)) >> 18, 16, 240));
    }
  }
}

machine::ns_t Recorder::shareFrameNs(uint64_t j, int fps) {
  if (fps != 60) return machine::Vga::frameStartNs(j);
  return machine::ns_t(j / 60 * machine::kNsPerSecond + j % 60 * machine::kNsPerSecond / 60);
}

void Recorder::frame(const machine::Frame& f) {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  queue_room_.wait(lock, [&] { return queue_.size() < kQueued || encoder_gone_ || !worker_.joinable(); });
  if (encoder_gone_ || !worker_.joinable()) return;
  queue_.push_back(f);
  queue_ready_.notify_one();
}

void Recorder::work() {
  for (;;) {
    machine::Frame f;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      queue_ready_.wait(lock, [&] { return !queue_.empty() || ending_ || abandoned_; });
      if (abandoned_) return;
      if (queue_.empty()) break;  // ending, every frame encoded
      f = queue_.front();
      queue_.pop_front();
    }
    queue_room_.notify_one();
    encodeFrame(f);
    if (pipe_fd_ < 0) {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      encoder_gone_ = true;
      queue_.clear();
      queue_room_.notify_all();
    }
  }
  // The shared file's last frames: at 70 to the end of the last machine
  // frame's time (frame k is machine frame k, as in the archive); at 60 to
  // the end of the sound, the run's end, so that both streams end together
  // (within a frame).
  if (kind_ == Kind::kShare && have_held_) {
    machine::ns_t end_ns = machine::Vga::frameStartNs(held_.index + 1);
    if (share_.fps == 60 && sound_end_ns_ > 0) end_ns = sound_end_ns_;
    shareFramesBefore(end_ns, nullptr);
  }
}

void Recorder::stopWorker(bool abandon) {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    (abandon ? abandoned_ : ending_) = true;
  }
  queue_ready_.notify_all();
  queue_room_.notify_all();
  worker_.join();
}

void Recorder::encodeFrame(const machine::Frame& f) {
  if (pipe_fd_ < 0) return;
  if (kind_ == Kind::kShare) {
    machine::renderRgb(f, newer_rgb_);
    shareFramesBefore(f.time_ns, &f);
    held_ = f;
    have_held_ = true;
    std::swap(held_rgb_, newer_rgb_);
    return;
  }
  // Indexes before this one that were never shown repeat the last picture.
  while (frames_written_ < f.index && pipe_fd_ >= 0) writeCanvas();
  if (frames_written_ > f.index || pipe_fd_ < 0) return;
  drawCanvas(f, canvas_);
  writeCanvas();
}

void Recorder::shareFramesBefore(machine::ns_t until_ns, const machine::Frame* newer) {
  // At 70 the display's frames are the machine's: each output frame is the
  // newest frame at its moment; at 60 it is the blend --present blend shows.
  const Present present = share_.fps == 60 ? Present::kBlend : Present::kNewest;
  machine::ns_t at = shareFrameNs(frames_written_, share_.fps);
  for (; at < until_ns && pipe_fd_ >= 0; at = shareFrameNs(frames_written_, share_.fps)) {
    if (!have_held_) {  // before the first frame: black
      writeCanvas();
      continue;
    }
    RefreshPick pick{RefreshPick::kOlder, 0};
    if (newer) {
      const bool blendable = held_.mode == newer->mode && !machine::samePicture(held_, *newer);
      pick = pickForRefresh(present, true, held_.time_ns, newer->time_ns, at, blendable);
    }
    const uint32_t share = pick.kind == RefreshPick::kBlend ? pick.newer_share : 0;
    // The canvas shows the held frame's picture already (a still scene, or
    // the frame before this moment): it goes again as it is.
    const bool shown = share == 0 && drawn_ == Drawn::kAlone && machine::samePicture(held_, drawn_frame_);
    if (!shown) {
      if (share == 0) {
        drawShare(held_rgb_.data(), held_.width(), held_.height());
        drawn_frame_ = held_;
        drawn_ = Drawn::kAlone;
      } else {
        // As the window blends (host/window.h): each component weighted by
        // 256ths of the newer frame's share.
        blend_.resize(newer_rgb_.size());
        const uint32_t wb = share, wa = 256 - wb;
        const uint8_t* pa = held_rgb_.data();
        const uint8_t* pb = newer_rgb_.data();
        uint8_t* out = blend_.data();
        for (size_t i = 0, n = blend_.size(); i < n; ++i) out[i] = uint8_t((pa[i] * wa + pb[i] * wb + 128) >> 8);
        drawShare(blend_.data(), newer->width(), newer->height());
        drawn_ = Drawn::kBlend;
      }
    }
    writeCanvas();
  }
}

void Recorder::drawShare(const uint8_t* rgb, int w, int h) {
  maker_.draw(rgb, w, h, share_.look, share_.size.width, share_.size.height, picture_);
  toYuv420(picture_.data(), share_.size.width, share_.size.height, canvas_);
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
  audio_bytes_ += bytes;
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
  if (have_audio_ && format_.rate_hz > 0) {
    const uint64_t frame_bytes = uint64_t(format_.channels) * (format_.bits / 8);
    const uint64_t samples = audio_bytes_ / std::max<uint64_t>(frame_bytes, 1);
    sound_end_ns_ = machine::ns_t(samples / format_.rate_hz * machine::kNsPerSecond +
                                  samples % format_.rate_hz * machine::kNsPerSecond / format_.rate_hz);
  }
  stopWorker(false);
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
    if (kind_ == Kind::kShare) {
      // 48 kHz through the resampler's best filter, and AAC at the rate video
      // sites keep (192 kbit/s a channel). Quirk: the encoder puts 1024
      // samples of its own before the sound, which a player skips only
      // through an edit list; a video site may not, so there is none and the
      // sound's first 1024 samples (21 ms after power-on, silent in both
      // programs) make way for them: sample n is heard at n / 48000 s.
      const uint64_t frame_bytes = uint64_t(format_.channels) * (format_.bits / 8);
      const uint64_t samples = audio_bytes_ / frame_bytes * 48000 / std::max<uint32_t>(format_.rate_hz, 1);
      std::string filter = "aresample=48000:resampler=soxr:precision=28";
      if (samples > kAacPriming) filter += ",atrim=start_sample=" + std::to_string(kAacPriming) + ",asetpts=N/SR/TB";
      args.insert(args.end(), {"-af", filter, "-c:a", "aac", "-b:a", std::to_string(192 * format_.channels) + "k"});
    } else {
      args.insert(args.end(), {"-c:a", "flac"});
    }
  }
  // The index first, so that the file plays while it downloads, and no edit
  // lists (a B-frame's earlier display time is a negative offset instead).
  if (kind_ == Kind::kShare)
    args.insert(args.end(), {"-use_editlist", "0", "-movflags", "+faststart+negative_cts_offsets"});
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
