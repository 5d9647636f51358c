#include "host/record.h"

#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace host {

namespace {

// The display rate 25175000 / 359200 Hz in lowest terms.
constexpr const char* kFrameRate = "125875/1796";

bool endsWith(const std::string& s, const char* tail) {
  std::string lower;
  for (char c : s) lower += char(std::tolower(uint8_t(c)));
  size_t n = std::strlen(tail);
  return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
}

// Starts ffmpeg with args; stdin_fd (or -1) becomes its standard input.
bool spawnFfmpeg(const std::vector<std::string>& args, int stdin_fd, pid_t& pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("ffmpeg"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

bool waitOk(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Recorder::Recorder(std::string path)
    : path_(std::move(path)), video_part_(path_ + ".video.nut"), audio_part_(path_ + ".sound.pcm") {}

Recorder::~Recorder() {
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  if (encoder_ > 0) waitOk(encoder_);
  if (audio_) std::fclose(audio_);
  std::remove(video_part_.c_str());
  std::remove(audio_part_.c_str());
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
  // The output must be writable before the run is spent on it.
  if (std::FILE* probe = std::fopen(path_.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("--record: no pipe to ffmpeg: ") + std::strerror(errno);
    return false;
  }
  // A dead encoder shows as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args = {
      "-hide_banner", "-loglevel", "error", "-y",
      "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", std::to_string(kWidth) + "x" + std::to_string(kHeight),
      "-framerate", kFrameRate, "-i", "pipe:0",
      "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv444p", "-aspect", "4:3",
      "-f", "nut", video_part_};
  bool ok = spawnFfmpeg(args, fds[0], encoder_);
  ::close(fds[0]);
  if (!ok) {
    ::close(fds[1]);
    encoder_ = -1;
    error = "--record: cannot start ffmpeg";
    return false;
  }
  pipe_fd_ = fds[1];
  canvas_.assign(size_t(kWidth) * kHeight * 3, 0);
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

void Recorder::frame(const machine::Frame& f) {
  if (pipe_fd_ < 0) return;
  // Indexes before this one that were never shown repeat the last picture.
  while (frames_written_ < f.index && pipe_fd_ >= 0) writeCanvas();
  if (frames_written_ > f.index) return;
  drawCanvas(f, canvas_);
  writeCanvas();
}

void Recorder::writeCanvas() {
  const uint8_t* p = canvas_.data();
  size_t left = canvas_.size();
  while (left > 0) {
    ssize_t n = ::write(pipe_fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error_.empty()) error_ = "--record: ffmpeg stopped taking frames; " + path_ + " is not complete";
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
  if (audio_ || have_audio_) return;
  format_ = format;
  audio_ = std::fopen(audio_part_.c_str(), "wb");
  if (!audio_) {
    if (audio_error_.empty()) audio_error_ = "cannot write " + audio_part_ + ": " + std::strerror(errno);
    return;
  }
  have_audio_ = true;
}

void Recorder::write(const uint8_t* data, size_t bytes) {
  if (!audio_) return;
  if (std::fwrite(data, 1, bytes, audio_) != bytes && audio_error_.empty())
    audio_error_ = "cannot write " + audio_part_ + ": " + std::strerror(errno);
}

void Recorder::close() {
  if (!audio_) return;
  if (std::fclose(audio_) != 0 && audio_error_.empty()) audio_error_ = "cannot write " + audio_part_;
  audio_ = nullptr;
}

bool Recorder::finish(std::string& error) {
  close();
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  pipe_fd_ = -1;
  bool encoded = encoder_ > 0 && waitOk(encoder_);
  encoder_ = -1;
  if (!error_.empty() || !audio_error_.empty()) {
    error = !error_.empty() ? error_ : audio_error_;
    return false;
  }
  if (!encoded || frames_written_ == 0) {
    error = frames_written_ == 0 ? "--record: no frame was shown; " + path_ + " not written"
                                 : "--record: ffmpeg could not encode the pictures";
    return false;
  }
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", video_part_};
  if (have_audio_) {
    args.insert(args.end(), {"-f", format_.bits == 8 ? "u8" : "s16le", "-ar", std::to_string(format_.rate_hz),
                             "-ac", std::to_string(format_.channels), "-i", audio_part_});
  }
  args.insert(args.end(), {"-map", "0:v", "-c:v", "copy"});
  if (have_audio_) {
    bool mp4 = endsWith(path_, ".mp4") || endsWith(path_, ".mov") || endsWith(path_, ".m4v");
    args.insert(args.end(), {"-map", "1:a"});
    if (mp4) args.insert(args.end(), {"-c:a", "aac", "-b:a", "256k"});
    else args.insert(args.end(), {"-c:a", "flac"});
  }
  args.push_back(path_);
  pid_t mux = -1;
  if (!spawnFfmpeg(args, -1, mux) || !waitOk(mux)) {
    error = "--record: ffmpeg could not write " + path_;
    return false;
  }
  std::remove(video_part_.c_str());
  std::remove(audio_part_.c_str());
  return true;
}

}  // namespace host
