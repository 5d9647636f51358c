// Virtual time kept in step with a wall clock (host/wall_clock.h): the
// machine's moment base_ns falls at the wall's base, and every later
// moment as far after it as it is in virtual time. The paced front-ends
// (the window, host/realtime.h, and the page) sleep to wallAt() of each
// frame and move the base where the run went unpaced (a pause, a seek,
// Tab's fast run) or fell behind.
#pragma once
#include <cstdint>

#include "machine/clock.h"

namespace host {

class Pacer {
 public:
  // Further behind the wall clock than this, pacing starts again from now:
  // a host that was busy does not try to catch up.
  static constexpr int64_t kFallenBehindNs = 100'000'000;

  // From now on virtual now_ns falls at wall_ns.
  void restart(int64_t wall_ns, machine::ns_t now_ns) {
    wall_base_ = wall_ns;
    ns_base_ = now_ns;
  }
  // The wall time the virtual moment now_ns falls at.
  int64_t wallAt(machine::ns_t now_ns) const { return wall_base_ + int64_t(now_ns - ns_base_); }
  // The virtual moment a wall time falls at (0 at the earliest).
  machine::ns_t momentAt(int64_t wall_ns) const {
    const int64_t since = wall_ns - wall_base_;
    if (since >= 0) return ns_base_ + machine::ns_t(since);
    return ns_base_ - (machine::ns_t(-since) < ns_base_ ? machine::ns_t(-since) : ns_base_);
  }
  // Once the machine has slept to the wall time of now_ns (or found it
  // past): a machine that fell too far behind goes on from where it is.
  // Returns whether it did.
  bool keepUp(int64_t wall_ns, machine::ns_t now_ns) {
    if (wall_ns - wallAt(now_ns) <= kFallenBehindNs) return false;
    restart(wall_ns, now_ns);
    return true;
  }

 private:
  int64_t wall_base_ = 0;
  machine::ns_t ns_base_ = 0;
};

}  // namespace host
