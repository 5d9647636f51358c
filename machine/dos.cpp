#include "machine/dos.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "machine/bios.h"
#include "machine/machine.h"

namespace machine {

namespace {

constexpr FarPtr kInt20{0x0070, 0x0100}, kInt21{0x0070, 0x0200}, kInt23{0x0070, 0x0300};
constexpr FarPtr kInt1B{0x0070, 0x0400}, kInt29{0x0070, 0x0500};
constexpr double kDiskBytesPerSecond = 1.5e6;  // an IDE disk through DOS buffers
constexpr ns_t kFileOpenNs = 15'000'000;       // directory search and seek

Machine* M;
DosFolders folders;
bool break_pending = false;
uint16_t day_of_year = 228;  // the machine's calendar (a Friday in August 1996)

// Ctrl-C / Ctrl-Break check made before console output, as DOS makes it.
void checkBreak() {
  bool hit = break_pending;
  uint16_t head = M->memory.raw16(0x41A), tail = M->memory.raw16(0x41C);
  if (!hit && head != tail && (M->memory.raw(0x400 + head) == 0x03)) {
    uint16_t next = uint16_t(head + 2);
    if (next >= M->memory.raw16(0x482)) next = M->memory.raw16(0x480);
    M->memory.setRaw16(0x41A, next);
    hit = true;
  }
  if (!hit) return;
  break_pending = false;
  Regs r;
  for (char c : std::string("^C\r\n")) {
    r.ax = uint16_t(0x0E00 | uint8_t(c));
    r.bx = 0x0007;
    M->intr(0x10, r);
  }
  M->log("\"event\":\"ctrl-break\"");
  Regs r23;
  M->intr(0x23, r23);
}

void putChar(uint8_t c) {
  Regs r;
  r.ax = uint16_t(0x0E00 | c);
  r.bx = 0x0007;  // page 0, colour 7 in graphics modes
  M->intr(0x10, r);
}

[[noreturn]] void terminate(uint8_t code) {
  M->log("\"event\":\"terminate\",\"code\":" + std::to_string(code));
  throw ProgramExit{code};
}

void int21(Regs& r) {
  // DOS takes calls with interrupts enabled (STI at its entry): the timer and
  // keyboard go on while it prints.
  M->sti();
  M->spend(M->speed().dos_call_ns);
  switch (r.ah()) {
    case 0x02:
      checkBreak();
      if (!teletypeAtOnce(r.dl(), 0x07, 0)) putChar(r.dl());
      break;
    case 0x09: {
      checkBreak();
      uint32_t at = M->memory.linear(r.ds, r.dx), bytes = 0;
      for (; bytes < 0x10000; ++bytes) {
        const uint32_t lin = M->memory.wrap(at + bytes);
        // The byte's read and its way through the teletype at once where
        // nothing can come between them (machine/bios.h); else one by one,
        // the byte as it is after the read's time.
        uint8_t c = M->memory.raw(lin);
        if (c != '$' && teletypeAtOnce(c, 0x07, M->readCostNs(lin))) continue;
        c = M->read8(lin);
        if (c == '$') break;
        putChar(c);
      }
      M->log("\"event\":\"dos-output\",\"bytes\":" + std::to_string(bytes));
      break;
    }
    case 0x25:
      M->setVector(r.al(), FarPtr{r.ds, r.dx});
      break;
    case 0x35: {
      FarPtr v = M->vector(r.al());
      r.es = v.seg;
      r.bx = v.ofs;
      break;
    }
    case 0x2A: {
      // Day of week and date of the machine's calendar (1996 was a leap year).
      static const int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int d = day_of_year, m = 0;
      while (d >= month_days[m]) d -= month_days[m++];
      r.cx = 1996;
      r.setDh(uint8_t(m + 1));
      r.setDl(uint8_t(d + 1));
      r.setAl(uint8_t((day_of_year + 1) % 7));  // 1 Jan 1996 was a Monday
      break;
    }
    case 0x2C: {
      Regs t;
      t.ax = 0x0000;
      M->intr(0x1A, t);
      if (t.al()) day_of_year = uint16_t((day_of_year + 1) % 366);
      DosTime dt = dosTimeForTicks(uint32_t(t.cx) << 16 | t.dx);
      r.setCh(dt.hours);
      r.setCl(dt.minutes);
      r.setDh(dt.seconds);
      r.setDl(dt.hundredths);
      break;
    }
    case 0x30:
      r.ax = 0x1606;  // DOS 6.22
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x4C:
      terminate(r.al());
    default: {
      char msg[64];
      std::snprintf(msg, sizeof msg, "int 21h: function %02Xh is not provided", r.ah());
      throw MachineFault(msg);
    }
  }
}

}  // namespace

DosTime dosTimeForTicks(uint32_t ticks) {
  // Hundredths since midnight: ticks * 65536 / 1193180 seconds.
  uint64_t hs = uint64_t(ticks) * 6553600ull / 1193180ull;
  DosTime t;
  t.hundredths = uint8_t(hs % 100);
  uint64_t s = hs / 100;
  t.seconds = uint8_t(s % 60);
  t.minutes = uint8_t((s / 60) % 60);
  t.hours = uint8_t((s / 3600) % 24);
  return t;
}

void installDos(Machine& machine, const DosFolders& dos_folders) {
  M = &machine;
  folders = dos_folders;
  break_pending = false;
  day_of_year = 228;
  machine.installRoutine(kInt20, [](Regs&) { terminate(0); });
  machine.installRoutine(kInt21, int21);
  machine.installRoutine(kInt23, [](Regs&) {
    // The default Ctrl-C handler: end the program (return code 0).
    terminate(0);
  });
  machine.installRoutine(kInt1B, [](Regs&) { break_pending = true; });
  machine.installRoutine(kInt29, [](Regs& r) { putChar(r.al()); });
  machine.setVector(0x20, kInt20);
  machine.setVector(0x21, kInt21);
  machine.setVector(0x23, kInt23);
  machine.setVector(0x1B, kInt1B);
  machine.setVector(0x29, kInt29);
}

namespace {

// What is under a name in place of a file, for a refusal ("a FIFO").
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// The DOS error for a failed host call, in the words DOS's extended error
// (function 59h) gives its code; what DOS has no code for is a "general
// failure". The texts are short, so that the kit's line for them fits the
// 80-column screen; the host's own reason goes to the event log.
struct DosError {
  uint8_t code;
  std::string text;
  int host_errno = 0;
};

DosError dosErrorFor(int err, bool writing) {
  switch (err) {
    case ENOENT: return {0x02, "file not found"};
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return {0x03, "path not found"};
    case EMFILE: case ENFILE: return {0x04, "too many open files"};
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: return {0x05, "access denied"};
    case ENOMEM: return {0x08, "insufficient memory"};
    case EROFS: return {0x13, "disk write-protected"};
    case EIO: return writing ? DosError{0x1D, "write fault"} : DosError{0x1E, "read fault"};
    case ENOSPC: case EDQUOT: case EFBIG: return {0x27, "insufficient disk space"};
    case EEXIST: return {0x50, "file exists"};
    default: return {0x1F, "general failure", err};
  }
}

constexpr uint8_t kAccessDenied = 0x05;

// Sets `error` to "DOING NAME: TEXT" and logs the failure with its DOS code.
bool fileFailed(const std::string& doing, const std::string& name, const DosError& e, std::string& error) {
  error = doing + " " + name + ": " + e.text;
  M->log("\"event\":\"file-failed\",\"name\":" + jsonString(name) + ",\"doing\":" + jsonString(doing) +
         ",\"dos_error\":" + std::to_string(e.code) +
         (e.host_errno ? ",\"why\":" + jsonString(std::strerror(e.host_errno)) : std::string()));
  return false;
}

bool refused(const std::string& doing, const std::string& name, const std::string& why, std::string& error) {
  return fileFailed(doing, name, {kAccessDenied, "access denied (" + why + ")"}, error);
}

// The host path of a DOS file name in the current directory.
std::string inCurrent(const std::string& name) {
  if (folders.current.empty() || (!name.empty() && name[0] == '/')) return name;
  return folders.current + "/" + name;
}

// The host path a file opened for reading comes from: the current
// directory's, or, when nothing there has the name (whatever is there, a
// FIFO or a broken link, is what opens and is refused), the first APPEND
// folder's that has something under it. A name with a folder of its own
// means that folder and is never searched for.
std::string forReading(const std::string& name) {
  const std::string here = inCurrent(name);
  struct stat st;
  if (folders.append.empty() || name.find('/') != std::string::npos || ::lstat(here.c_str(), &st) == 0 ||
      errno != ENOENT)
    return here;
  for (const std::string& folder : folders.append) {
    const std::string there = folder + "/" + name;
    if (::lstat(there.c_str(), &st) == 0) return there;
  }
  return here;
}

}  // namespace

bool DosFile::open(const std::string& name, std::string& error) {
  close();
  M->spendSpan(kFileOpenNs);
  name_ = name;
  size_ = 0;
  const std::string path = forReading(name);
  // Quirk: DOS opens its character devices (CON, NUL) with the same call;
  // here only regular files open. The kind is looked at before the open:
  // opening a FIFO waits for a writer, and opening a device may act on it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fileFailed("cannot open", name, dosErrorFor(errno, false), error);
  if (!S_ISREG(st.st_mode)) return refused("cannot open", name, kindOf(st.st_mode), error);
  // Without waiting, whatever took the name's place since.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fileFailed("cannot open", name, dosErrorFor(errno, false), error);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refused("cannot open", name, "not a file", error);
  }
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    const int err = errno;
    ::close(fd);
    return fileFailed("cannot read", name, dosErrorFor(err, false), error);
  }
  fd_ = fd;
  size_ = uint64_t(end);
  M->log("\"event\":\"file-opened\",\"name\":" + jsonString(name) + ",\"bytes\":" + std::to_string(size_));
  return true;
}

bool DosFile::read(std::vector<uint8_t>& data, std::string& error) {
  data.clear();
  if (fd_ < 0) return fileFailed("cannot read", name_, {0x06, "invalid handle"}, error);
  // More than the whole address space is more than any program can take in.
  if (size_ > Memory::kSize) return fileFailed("cannot read", name_, {0x08, "insufficient memory"}, error);
  data.resize(size_t(size_));
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd_, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      data.clear();
      return fileFailed("cannot read", name_, dosErrorFor(err, false), error);
    }
    if (n == 0) break;  // it has shrunk since the open
    got += size_t(n);
  }
  data.resize(got);
  M->log("\"event\":\"file-read\",\"name\":" + jsonString(name_) + ",\"bytes\":" + std::to_string(got));
  M->spendSpan(ns_t(double(got) / kDiskBytesPerSecond * 1e9));
  return true;
}

void DosFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// The lock on a folder's settings: flock on the folder itself (no file is
// added beside the settings), waited for at most kLockWaitNs of wall time.
// A folder that takes no lock (a file system without flock) is written as
// before, unlocked. Closing the folder lets go of the lock.
constexpr int64_t kLockWaitNs = 5'000'000'000;

// While a writer holds the lock, no signal the host catches interrupts it
// between the temporary's creation and its rename: the signals wait until
// the settings are in place (or the temporary is gone).
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

}  // namespace

bool dosWriteFile(const std::string& name, const std::vector<uint8_t>& data, std::string& error) {
  M->spendSpan(kFileOpenNs);
  // tmp_name as DOS names it (for the errors and the log), tmp where it is.
  const std::string path = inCurrent(name), tmp_name = name + ".$$$", tmp = path + ".$$$";
  // One writer of a folder's settings at a time: two programs started in
  // one folder never take each other's temporary, and the file published
  // is one writer's whole file. The wait is the host's (wall time); the
  // virtual PC's time is what the write costs.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct Closer {
    int fd;
    ~Closer() { if (fd >= 0) ::close(fd); }
  } closer{dir};
  if (dir >= 0) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kLockWaitNs);
    while (::flock(dir, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
      if (std::chrono::steady_clock::now() > give_up)
        return fileFailed("cannot write", name, {0x20, "sharing violation"}, error);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const SignalsHeld held;
  struct stat st;
  if (::lstat(tmp.c_str(), &st) == 0) {
    // A file left by a run that was killed while it wrote, or a link
    // planted under the name: removed, the link itself and not what it
    // points at. Anything else is not the kit's to remove.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return refused("cannot create", tmp_name, kindOf(st.st_mode), error);
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
      return fileFailed("cannot create", tmp_name, dosErrorFor(errno, true), error);
    M->log("\"event\":\"file-removed\",\"name\":" + jsonString(tmp_name));
  }
  // Created new: O_EXCL fails on anything under the name, links included.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return fileFailed("cannot create", name, dosErrorFor(errno, true), error);
  int err = 0;
  for (size_t put = 0; put < data.size() && !err;) {
    const ssize_t n = ::write(fd, data.data() + put, data.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else if (n == 0) err = ENOSPC;
    else put += size_t(n);
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err && errno != EINTR) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return fileFailed("cannot write", name, dosErrorFor(err, true), error);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return fileFailed("cannot replace", name, dosErrorFor(err, true), error);
  }
  // The rename itself reaches the disk with the folder. A file system that
  // cannot flush a folder says so with EINVAL; the file is in place either way.
  if (dir >= 0) ::fsync(dir);
  M->log("\"event\":\"file-written\",\"name\":" + jsonString(name) + ",\"bytes\":" + std::to_string(data.size()));
  M->spendSpan(ns_t(double(data.size()) / kDiskBytesPerSecond * 1e9));
  return true;
}

}  // namespace machine
