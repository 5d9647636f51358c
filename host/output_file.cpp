#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/signals.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Names that stand for a descriptor the process has open (/dev/stdout
// redirected to a file is a regular file, the shell's own): written in
// place, never replaced by a rename. A file in a folder under /dev (a
// tmpfs like /dev/shm) is a file like any other.
bool namesADescriptor(const std::string& path) {
  std::error_code ec;
  const std::string p = fs::absolute(path, ec).lexically_normal().string();
  for (const char* prefix : {"/dev/stdin", "/dev/stdout", "/dev/stderr", "/dev/fd/", "/proc/"})
    if (p.rfind(prefix, 0) == 0) return true;
  return false;
}

// The length of the UTF-8 sequence at s[i] that shows as a character (not
// a C1 control), or 0.
size_t printableUtf8(const std::string& s, size_t i) {
  const uint8_t c = uint8_t(s[i]);
  const size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return 0;
  uint32_t u = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) u = u << 6 | (uint8_t(s[i + k]) & 0x3F);
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < least[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || u < 0xA0) return 0;
  return n;
}

std::string escaped(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c), ++i;
    } else if (c == '\\') {
      out += "\\\\", ++i;
    } else if (c == '\n') {
      out += "\\n", ++i;
    } else if (c == '\t') {
      out += "\\t", ++i;
    } else if (c == '\r') {
      out += "\\r", ++i;
    } else if (const size_t n = c >= 0x80 ? printableUtf8(s, i) : 0) {
      out += s.substr(i, n), i += n;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex, ++i;
    }
  }
  return out;
}

}  // namespace

std::string shownName(const std::string& name) {
  constexpr size_t kWhole = 200, kHead = 120, kTail = 60;
  if (name.size() <= kWhole) return escaped(name);
  // Cut where no UTF-8 sequence is split.
  size_t head = kHead, tail = name.size() - kTail;
  while (head > 0 && (uint8_t(name[head]) & 0xC0) == 0x80) --head;
  while (tail < name.size() && (uint8_t(name[tail]) & 0xC0) == 0x80) ++tail;
  return escaped(name.substr(0, head)) + "..." + escaped(name.substr(tail)) + " (" + std::to_string(name.size()) +
         " bytes)";
}

bool OutputFile::open(std::string& error) {
  discard();
  reason_.clear();
  auto refuse = [&](const std::string& why) {
    error = "cannot write " + shownName(path_) + ": " + why;
    return false;
  };
  if (path_.empty()) return refuse("no file name");
  struct stat st;
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return refuse(std::strerror(EISDIR));
  if (exists && (!S_ISREG(st.st_mode) || namesADescriptor(path_))) {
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
  // What would make the rename fail after the run is found now: a name the
  // folder cannot hold, a file in a sticky folder (/tmp) that another user
  // owns.
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return refuse("not a file name");
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if ((name_max > 0 && name.size() > size_t(name_max)) || target_.size() >= PATH_MAX)
    return refuse(std::strerror(ENAMETOOLONG));
  struct stat dir;
  if (exists && ::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && ::geteuid() != 0 &&
      st.st_uid != ::geteuid() && dir.st_uid != ::geteuid())
    return refuse(std::strerror(EPERM));
  // Hidden, unique to this process, and short enough for any file system.
  const std::string base = name.substr(0, 200);
  static unsigned counter = 0;
  for (int attempt = 0;; ++attempt) {
    fs::path temp = target.parent_path() / ("." + base + "." + std::to_string(::getpid()) + "-" +
                                            std::to_string(counter++) + ".part");
    fd_ = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = temp.string();
      holdTemporary(temp_);
      // A file it replaces keeps its permission bits.
      if (exists) ::fchmod(fd_, st.st_mode & 0777);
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

void OutputFile::fail(int err) {
  // Nobody reads the pipe any more: the run stops, as for a stop signal.
  if (err == EPIPE) stopForBrokenPipe();
  fail(std::string(err ? std::strerror(err) : "a write failed"));
}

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
    if (failed()) error = "cannot write " + shownName(path_) + ": " + reason_;
    return !failed();
  }
  if (close() && !temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
  if (failed()) {
    discard();
    error = "cannot write " + shownName(path_) + ": " + reason_;
    return false;
  }
  releaseTemporary(temp_);
  temp_.clear();
  return true;
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  else if (fd_ >= 0) ::close(fd_);
  file_ = nullptr;
  fd_ = -1;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    releaseTemporary(temp_);
  }
  temp_.clear();
}

}  // namespace host
