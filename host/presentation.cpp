/*
 * One stored moment, the next refresh, carries the schedule: dueBy offers it, shown and resume
 * move it on; the pick depends only on its arguments.
 */
#include "host/presentation.h"

#include <algorithm>

namespace host {

void RefreshSchedule::start(int64_t first_ns, int64_t period_ns) {
  next_ns_ = first_ns;
  period_ns_ = std::max<int64_t>(period_ns, 1);
}

std::optional<int64_t> RefreshSchedule::dueBy(int64_t frame_ns, int64_t now_ns) {
  if (now_ns - next_ns_ >= period_ns_) {
    // With period 10, next 100 and now 125, two count as missed and 120 is offered.
    const int64_t passed = (now_ns - next_ns_) / period_ns_;
    next_ns_ += passed * period_ns_;
    missed_ += uint64_t(passed);
  }
  if (next_ns_ > frame_ns) return std::nullopt;
  return next_ns_;
}

void RefreshSchedule::resume(int64_t now_ns) {
  // Rounds up to whole periods, keeping the phase: period 10, next 100, now 125 gives 130.
  if (now_ns > next_ns_) next_ns_ += (now_ns - next_ns_ + period_ns_ - 1) / period_ns_ * period_ns_;
}

void RefreshSchedule::shown(std::optional<int64_t> vsync_ns) {
  next_ns_ = vsync_ns ? *vsync_ns + period_ns_ : next_ns_ + period_ns_;
}

RefreshPick pickForRefresh(Present present, bool have_older, machine::ns_t older_ns, machine::ns_t newer_ns,
                           machine::ns_t at_ns, bool blendable) {
  if (newer_ns <= at_ns) return {RefreshPick::kNewer, 0};
  if (!have_older) return {RefreshPick::kNothing, 0};
  // A refresh before both frames (the host does not ask for one) shows the
  // older, the nearest there is.
  if (present == Present::kNewest || !blendable || at_ns <= older_ns) return {RefreshPick::kOlder, 0};
  // Here older_ns < at_ns < newer_ns, so the divisor is positive and the share below 256; a
  // quarter of the way gives 64.
  const uint32_t share = uint32_t(((at_ns - older_ns) << 8) / (newer_ns - older_ns));
  if (share == 0) return {RefreshPick::kOlder, 0};
  return {RefreshPick::kBlend, share};
}

}  // namespace host
