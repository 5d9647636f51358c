// The headless front-end (--headless): nothing is shown, no key but the
// script's reaches the PC, and virtual time runs as fast as the processor
// allows, so that the same options give the same frames and samples, bit for
// bit. What the run makes of it: a program that waits for a key the script
// does not give is stopped with exit code 3 (host/run.h), and --seek, a
// window's option, changes nothing. Chosen by hostMain.
#pragma once
#include "host/frontend.h"

namespace host {

class Headless : public Frontend {
 public:
  bool waitingForKey(int) override { return false; }
  bool paces() const override { return false; }
};

}  // namespace host
