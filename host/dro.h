// The --opl capture: every OPL2 register write of a run, timed by virtual
// time, as a DOSBox Raw OPL 2.0 file (.dro), the format capture players read.
//
//   0x00  "DBRAWOPL", version 2.0 (two 16-bit words)
//   0x0C  32-bit count of register/value pairs, 32-bit length in ms
//   0x14  hardware 0 (OPL2), format 0 (pairs interleaved), compression 0
//   0x17  the short-delay code, the long-delay code, the code table's size
//   0x1A  the code table: code i stands for register table[i]
//   ...   pairs: (code, value) writes table[code] <- value; (short, n)
//         waits n + 1 ms; (long, n) waits (n + 1) * 256 ms
//
// The code table is fixed (every register of the OPL2, in order), so the
// pairs go to the file as the run makes them and memory stays flat however
// long it runs; the two counts are filled in when the run is over. The file
// gets its name only then (see OutputFile).
#pragma once
#include <cstdint>
#include <string>

#include "host/output_file.h"
#include "machine/clock.h"

namespace host {

class DroCapture {
 public:
  explicit DroCapture(std::string path) : out_(std::move(path)) {}

  // Called by Outputs before the run: creates the file and writes the
  // header. False with a one-line reason (a pipe is refused: the counts are
  // written at the end).
  bool open(std::string& error);
  // Called through the Opl2's write observer for every data write. Writes
  // to indexes the OPL2 has no register at are left out: they change
  // nothing on the chip.
  void write(machine::ns_t at_ns, uint8_t reg, uint8_t value);
  // Called after the run, which ended at end_ns (time from power-on): the
  // last delay, the counts, and the name. False with a one-line reason.
  bool finish(machine::ns_t end_ns, std::string& error);

  uint64_t writes() const { return writes_; }

 private:
  void waitUntil(machine::ns_t t_ns);
  void pair(uint8_t code, uint8_t value);
  OutputFile out_;
  uint64_t at_ms_ = 0;  // the time the pairs so far reach
  uint64_t pairs_ = 0, writes_ = 0;
};

}  // namespace host
