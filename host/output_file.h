// One file a run writes out (--log, --shot, --frame-hashes, --wav, --text,
// --opl; --record keeps files of its own, host/record.h): created before the
// run, so that a missing or unwritable folder is found before any time is
// spent, written under a temporary name beside the asked one, and given the
// asked name only when it is complete, after the run. A file that could not
// be written whole leaves nothing behind, and the asked name keeps what it
// held before.
//
// Used by the writers that host/outputs.h gathers, and by Ctrl+F5's
// screenshots (host/png.h).
#pragma once
#include <cstdio>
#include <string>

namespace host {

// A file name (or any text from outside) as a message shows it: control
// characters, backslashes and bytes that are not UTF-8 escaped (\n, \x1B,
// \\), and a name longer than 200 bytes cut in the middle with its length
// beside it, so that a message stays one readable line and nothing in a
// name reaches the terminal as a command. Every message that names a file
// the user gave shows it through this.
std::string shownName(const std::string& name);

// One output file. Errors read "cannot write PATH: reason", one line.
//
// A name that is a device or a pipe (/dev/null, /dev/stdout on a terminal
// or a pipe, a FIFO), or one that stands for an open descriptor
// (/dev/stdout, /dev/fd/N, /proc/...), is written as it is, with no
// temporary; a FIFO that nobody reads is refused at once instead of waiting
// for a reader. A symbolic link is followed: the file it names gets the
// output, with the permission bits it had. A name its folder cannot hold
// is refused at once, not after the run.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Called by each output before the run: creates the temporary file.
  bool open(std::string& error);
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Whether the file takes seeks (false for a pipe): formats whose header
  // is completed at the end need them.
  bool seekable() const;
  // Buffered writing to fd() (made on first use).
  std::FILE* stream();

  // A writer notes what went wrong (an errno, or a reason); the first is
  // kept, and the file will not get its name.
  void fail(int err);
  void fail(const std::string& reason);
  bool failed() const { return !reason_.empty(); }

  // Called by the output once it is complete, after the run: flushes, syncs
  // and closes the file, then gives it its name. False with the first error
  // (and nothing left of the temporary) when anything went wrong.
  bool commit(std::string& error);
  // Gives up: the temporary is removed (also what the destructor does).
  void discard();
  const std::string& path() const { return path_; }

 private:
  bool close();
  std::string path_;    // as asked
  std::string target_;  // what the rename replaces: path_ with links followed
  std::string temp_;    // "" when written in place
  int fd_ = -1;
  std::FILE* file_ = nullptr;
  std::string reason_;
};

}  // namespace host
