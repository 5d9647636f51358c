// DOS, as native routines behind the vector table, and the file services the
// sound kit uses.
//
//   int 20h  terminate (return code 0)
//   int 21h  02h print the character in DL; 09h print the '$'-terminated
//            string at DS:DX; both go through the BIOS teletype (CR, LF,
//            BS and BEL act) and check for Ctrl-C and Ctrl-Break first;
//            25h set / 35h get an interrupt vector; 2Ah date; 2Ch time of
//            day (CH hours, CL minutes, DH seconds, DL hundredths, from the
//            BIOS tick count as DOS's clock driver converts it); 30h version;
//            4Ch terminate with the return code in AL
//   int 23h  Ctrl-C / Ctrl-Break handler: the default ends the program
//   int 1Bh  DOS's Ctrl-Break hook: notes the break for the next check
//   int 29h  fast console output of AL
//
// A program ends by throwing ProgramExit through its own stack; the loader
// catches it, the run-time library runs its exit procedures, and the host
// leaves with the code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

class Machine;

// The host folders behind DOS's files (MachineConfig::dos, set by the host
// before the run). `current` is DOS's current directory: a file name that
// names no folder of its own is that folder's ("" is the host process's own
// current folder). `append` lists folders searched, in order, for a file
// opened for reading when nothing in the current directory has its name, as
// DOS's APPEND command searches its list: where a program finds the data
// that was installed beside it. Writes go to the current directory only.
struct DosFolders {
  std::string current;
  std::vector<std::string> append;
};

// Called by the Machine's constructor, after installBios.
void installDos(Machine& machine, const DosFolders& folders);

// Files in the current directory, for the sound kit (which on a real PC uses
// DOS's handle functions). Names are DOS's, as the program gives them: the
// errors and the event log say them so, whatever host folder holds the file. Each step logs its file event and costs the time a
// 1996 hard disk needs. On failure a step returns false and says why in
// `error`, as "cannot open NAME: " and the DOS error's text ("file not
// found", "access denied", ...).
//
// Only regular files are files here: a FIFO, a device or a directory under
// the name is refused with "access denied", and no step ever waits for
// another program (nothing opens or reads a FIFO or a terminal).

// A file opened for reading, as the kit reads its settings and its module:
// open (3Dh), its size by seeking to the end (42h, AL = 2), the bytes (3Fh),
// close (3Eh, also when the DosFile goes). The caller looks at size() before
// it reads, so that a file too large for it is refused without being read.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile() { close(); }
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  bool open(const std::string& name, std::string& error);
  uint64_t size() const { return size_; }
  // The whole file from its start: size() bytes, or fewer if it has shrunk
  // since it was opened (what DOS's read returns then). A file larger than
  // the machine's whole address space is "insufficient memory", unread.
  bool read(std::vector<uint8_t>& data, std::string& error);
  void close();

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string name_;
};

// Writes a whole file atomically: a temporary file NAME.$$$ beside it,
// flushed to the disk, then renamed over NAME, and the folder flushed, so
// that a failure or a crash never leaves a half-written file under the name.
// The temporary file is created new (never through a link): a leftover file
// or link under its name is removed first (a link itself, never what it
// points at); anything else there is refused with "access denied".
// One writer at a time in a folder: the write holds a lock on the folder
// (flock), waited for up to 5 s of wall time ("sharing violation" after
// that), so that two programs in one folder never take each other's
// temporary and a reader finds one writer's whole file; the host's signals
// wait while the temporary exists.
bool dosWriteFile(const std::string& name, const std::vector<uint8_t>& data, std::string& error);

// The DOS time of day for a BIOS tick count (what function 2Ch returns).
struct DosTime {
  uint8_t hours, minutes, seconds, hundredths;
};
DosTime dosTimeForTicks(uint32_t ticks);

}  // namespace machine
