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
// The host records through the Opl2's write observer during the run and
// saves when the run is over.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/clock.h"

namespace host {

class DroCapture {
 public:
  // Called for every data write the OPL2 sees. Writes to indexes the OPL2
  // has no register at are left out: they change nothing on the chip.
  void write(machine::ns_t at_ns, uint8_t reg, uint8_t value);

  // The file for a run that ended at end_ns (time from power-on).
  std::vector<uint8_t> bytes(machine::ns_t end_ns) const;
  // Writes the file; false with a one-line reason in `error`.
  bool save(const std::string& path, machine::ns_t end_ns, std::string& error) const;

  size_t writes() const { return writes_.size(); }

 private:
  struct Write {
    machine::ns_t at_ns;
    uint8_t reg, value;
  };
  std::vector<Write> writes_;
};

}  // namespace host
