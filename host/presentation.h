// How the machine's pictures meet the display's refreshes, free of SDL (and
// of any wall clock: every moment is given). The display refreshes at its
// own rate (60 Hz, most often), the machine shows 70 frames a second: at each
// display refresh the real-time front-end (host/realtime.h) shows the picture
// of that refresh's moment; RefreshSchedule says when the refreshes fall,
// pickForRefresh which of the two newest machine frames (or what blend of
// them) a refresh shows. The window (host/window.h) draws what they pick.
#pragma once
#include <cstdint>
#include <optional>

#include "machine/clock.h"

namespace host {

// How the window shows the machine's 70 Hz frames on the host display: the
// newest whole frame as it comes, or for each display refresh the blend of
// the two machine frames around it, weighted by time.
enum class Present { kNewest, kBlend };

// When the display refreshes, on the wall clock (nanoseconds of the
// front-end's WallClock, host/wall_clock.h). Where presenting waits for the display (vsync), each present
// that waited puts the schedule back in phase with the display; elsewhere (no
// vsync: Xvfb, the surface path) the schedule is kept here, a refresh every
// period from the first. The real-time front-end asks it after every machine
// frame.
class RefreshSchedule {
 public:
  // The first refresh falls at first_ns; one every period_ns after it.
  void start(int64_t first_ns, int64_t period_ns);
  // The refresh to show next, if it falls at or before frame_ns (the wall
  // moment of the machine frame just taken): the machine then sleeps until
  // it and shows it before going on; with none, it goes on at once. A
  // refresh that passed more than a period before now_ns was missed (the
  // host was busy): only the last one passed is still shown, and the ones
  // before it are counted in missed().
  std::optional<int64_t> dueBy(int64_t frame_ns, int64_t now_ns);
  // The refresh dueBy() gave was shown. vsync_ns: where the present waited
  // for the display, the moment it returned (that display refresh).
  void shown(std::optional<int64_t> vsync_ns);
  // After a stretch without refreshes (paused, running fast, a seek): the
  // next refresh is the first at or after now_ns, none of those passed
  // being missed.
  void resume(int64_t now_ns);
  // The display's period changed (the window moved to another display).
  void setPeriod(int64_t period_ns) { period_ns_ = period_ns > 0 ? period_ns : 1; }
  uint64_t missed() const { return missed_; }

 private:
  int64_t next_ns_ = 0, period_ns_ = 16'666'667;
  uint64_t missed_ = 0;
};

// What a display refresh at virtual moment at_ns shows of the two newest
// machine frames (taken at older_ns < newer_ns; have_older false while only
// one has come): kNewest, the newest frame taken at or before at_ns; kBlend,
// between the two, both weighted by where at_ns falls (blendable false: two
// frames that cannot be mixed, the newest rule then). Asked by
// Window::refresh for every display refresh.
struct RefreshPick {
  enum Kind { kNothing, kOlder, kNewer, kBlend } kind = kNothing;
  uint32_t newer_share = 0;  // kBlend: 1..255 of 256 from the newer frame
};
RefreshPick pickForRefresh(Present present, bool have_older, machine::ns_t older_ns, machine::ns_t newer_ns,
                           machine::ns_t at_ns, bool blendable);

}  // namespace host
