// The headless front-end (--headless): nothing is shown, no key but the
// script's reaches the PC, and virtual time runs as fast as the processor
// allows, so that the same options give the same frames and samples, bit for
// bit. What the run makes of it: a program that waits for a key the script
// does not give is stopped with exit code 3 (host/run.h), and --seek, a
// window's option, changes nothing. Chosen by hostMain, and by the page for
// its test mode.
#pragma once
#include "host/frontend.h"

namespace host {

class Headless : public Frontend {
 public:
  // mix_in_background: the sound for files is mixed on a thread beside the
  // machine (a host without threads, the page, says false).
  explicit Headless(bool mix_in_background = true) : mix_in_background_(mix_in_background) {}

  bool watchesFrames() const override { return false; }  // nothing is shown
  bool waitingForKey(int) override { return false; }
  bool paces() const override { return false; }
  bool mixInBackground() const override { return mix_in_background_; }

 private:
  bool mix_in_background_;
};

}  // namespace host
