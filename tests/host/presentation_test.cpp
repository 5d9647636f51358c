// The presenting schedule on a simulated wall clock: which picture each
// display refresh shows, wherever the machine's frames fall, with and
// without vsync and on a busy host; and which frame (or blend) a refresh
// picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "host/presentation.h"

namespace {

using host::RefreshPick;
using host::RefreshSchedule;

// The real-time front-end's presenting as its pace() does it, on a simulated wall
// clock with virtual time equal to wall time: machine frame k falls at
// (k + 1) * frame_ns and is made compute_ns(k) after the machine went on;
// after each frame every refresh the schedule gives is shown at its moment
// (the machine sleeps until it) or at once when it has passed. With
// vsync_phase_ns set, a present waits for the display's next refresh
// (phase + n * vsync_period_ns), and the host presents lead_ns early.
struct PresentSim {
  struct Shown {
    int64_t at_ns, done_ns;
    RefreshPick pick;
    int older, newer;  // the frames held at that refresh
  };
  int64_t period_ns = 16'666'667;
  int64_t frame_ns = 14'268'051;  // 359200 dots at 25.175 MHz
  std::function<int64_t(int)> compute_ns = [](int) { return int64_t(400'000); };
  host::Present present = host::Present::kNewest;
  std::optional<int64_t> vsync_phase_ns;
  int64_t vsync_period_ns = 0, lead_ns = 0;
  RefreshSchedule schedule;

  std::vector<Shown> run(int frames) {
    std::vector<Shown> shown;
    schedule.start(period_ns, period_ns);
    int64_t now = 0;
    for (int k = 0; k < frames; ++k) {
      const int64_t t = int64_t(k + 1) * frame_ns;
      now += compute_ns(k);
      while (const std::optional<int64_t> r = schedule.dueBy(t + lead_ns, now)) {
        now = std::max(now, *r - lead_ns);
        const RefreshPick pick = host::pickForRefresh(present, k > 0, machine::ns_t(t - frame_ns),
                                                      machine::ns_t(t), machine::ns_t(*r), true);
        std::optional<int64_t> vsync;
        if (vsync_phase_ns) {
          const int64_t before = now;
          const int64_t n = (now - *vsync_phase_ns + vsync_period_ns - 1) / vsync_period_ns;
          now = *vsync_phase_ns + n * vsync_period_ns;
          if (now - before > 1'000'000) vsync = now;
        }
        schedule.shown(vsync);
        shown.push_back({*r, now, pick, k - 1, k});
      }
    }
    return shown;
  }
  // The frame a refresh at at_ns must show: the newest at or before it.
  int newestAt(int64_t at_ns) const { return int(at_ns / frame_ns) - 1; }
  static int frameShown(const Shown& s) { return s.pick.kind == RefreshPick::kNewer ? s.newer : s.older; }
};

TEST(PresentScheduleTest, EveryRefreshShowsThePictureOfItsMoment) {
  struct Case {
    const char* what;
    double refresh_hz;
    host::Present present;
  };
  const Case cases[] = {
      {"60 Hz, newest", 60, host::Present::kNewest},    {"60 Hz, blend", 60, host::Present::kBlend},
      {"59.94 Hz, newest", 59.94, host::Present::kNewest}, {"75 Hz, blend", 75, host::Present::kBlend},
      {"144 Hz, newest", 144, host::Present::kNewest},  {"144 Hz, blend", 144, host::Present::kBlend},
      {"50 Hz, newest", 50, host::Present::kNewest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresentSim sim;
    sim.period_ns = int64_t(1e9 / c.refresh_hz);
    sim.present = c.present;
    const std::vector<PresentSim::Shown> shown = sim.run(700);  // ten seconds
    EXPECT_EQ(sim.schedule.missed(), 0u);
    ASSERT_GT(shown.size(), size_t(9.5 * c.refresh_hz));
    int wrong = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const PresentSim::Shown& s = shown[i];
      // One refresh after another, none left out, each shown at its moment.
      const bool ok_time = s.at_ns == int64_t(i + 1) * sim.period_ns && s.done_ns == s.at_ns;
      bool ok_pick;
      if (s.at_ns < sim.frame_ns) {
        ok_pick = s.pick.kind == RefreshPick::kNothing;  // before the first frame
      } else if (c.present == host::Present::kNewest) {
        ok_pick = PresentSim::frameShown(s) == sim.newestAt(s.at_ns);
      } else {
        // Between the frame before its moment and the one after, weighted.
        const int64_t older_ns = int64_t(s.older + 1) * sim.frame_ns;
        const uint32_t share = uint32_t((s.at_ns - older_ns) * 256 / sim.frame_ns);
        ok_pick = s.older == sim.newestAt(s.at_ns) && s.at_ns < int64_t(s.newer + 1) * sim.frame_ns &&
                  (share == 0 ? s.pick.kind == RefreshPick::kOlder
                              : s.pick.kind == RefreshPick::kBlend && s.pick.newer_share == share);
      }
      if ((!ok_time || !ok_pick) && ++wrong < 5)
        ADD_FAILURE() << "refresh " << i << " at " << s.at_ns << " shown at " << s.done_ns << ": frames "
                      << s.older << "/" << s.newer << ", kind " << s.pick.kind << ", share " << s.pick.newer_share;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PresentScheduleTest, ABusyHostMissesOnlyTheRefreshesItSleptThrough) {
  // Frame 30 takes 60 ms to make: the refreshes that passed meanwhile are
  // missed but for the last, shown late with the frame of its own moment;
  // the schedule then goes on where it was.
  PresentSim sim;
  sim.compute_ns = [](int k) { return k == 30 ? int64_t(60'000'000) : int64_t(400'000); };
  const std::vector<PresentSim::Shown> shown = sim.run(200);
  EXPECT_EQ(sim.schedule.missed(), 2u);
  int jumps = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const PresentSim::Shown& s = shown[i];
    EXPECT_EQ(s.at_ns % sim.period_ns, 0) << "refresh " << i;
    if (i > 0 && s.at_ns - shown[i - 1].at_ns != sim.period_ns) {
      ++jumps;
      EXPECT_EQ(s.at_ns - shown[i - 1].at_ns, 3 * sim.period_ns);
      EXPECT_GT(s.done_ns, s.at_ns) << "shown late";
    }
    EXPECT_EQ(PresentSim::frameShown(s), sim.newestAt(s.at_ns)) << "refresh " << i;
  }
  EXPECT_EQ(jumps, 1);
}

TEST(PresentScheduleTest, VsyncKeepsTheScheduleOnTheDisplaysRefreshes) {
  // The display refreshes at 59.94 Hz, 5 ms off the schedule's first guess
  // of 60 Hz: each present waits for it, and every display refresh gets
  // exactly one picture (left alone, the guess would drift by a refresh in
  // about 17 s).
  PresentSim sim;
  sim.vsync_phase_ns = 5'000'000;
  sim.vsync_period_ns = 16'683'350;
  sim.lead_ns = 2'000'000;
  const std::vector<PresentSim::Shown> shown = sim.run(2100);  // thirty seconds
  ASSERT_GT(shown.size(), 1790u);
  for (size_t i = 1; i < shown.size(); ++i) {
    const int64_t vblank = (shown[i].done_ns - 5'000'000) / sim.vsync_period_ns;
    EXPECT_EQ((shown[i].done_ns - 5'000'000) % sim.vsync_period_ns, 0);
    EXPECT_EQ(vblank - (shown[i - 1].done_ns - 5'000'000) / sim.vsync_period_ns, 1) << "refresh " << i;
    EXPECT_EQ(PresentSim::frameShown(shown[i]), sim.newestAt(shown[i].at_ns)) << "refresh " << i;
  }
  EXPECT_EQ(sim.schedule.missed(), 0u);
}

TEST(PresentScheduleTest, PickForRefresh) {
  using host::Present;
  struct Case {
    const char* what;
    Present present;
    bool have_older, blendable;
    machine::ns_t at_ns;
    RefreshPick::Kind kind;
    uint32_t share;
  };
  // The older frame at 1000, the newer at 2000.
  const Case cases[] = {
      {"only one frame, before it", Present::kNewest, false, true, 1500, RefreshPick::kNothing, 0},
      {"only one frame, after it", Present::kBlend, false, true, 2000, RefreshPick::kNewer, 0},
      {"newest, between", Present::kNewest, true, true, 1999, RefreshPick::kOlder, 0},
      {"newest, at the newer", Present::kNewest, true, true, 2000, RefreshPick::kNewer, 0},
      {"blend, a quarter on", Present::kBlend, true, true, 1250, RefreshPick::kBlend, 64},
      {"blend, at the older", Present::kBlend, true, true, 1000, RefreshPick::kOlder, 0},
      {"blend, before the older", Present::kBlend, true, true, 900, RefreshPick::kOlder, 0},
      {"blend, at the newer", Present::kBlend, true, true, 2000, RefreshPick::kNewer, 0},
      {"blend, frames that do not mix", Present::kBlend, true, false, 1500, RefreshPick::kOlder, 0},
  };
  for (const Case& c : cases) {
    const RefreshPick p = host::pickForRefresh(c.present, c.have_older, 1000, 2000, c.at_ns, c.blendable);
    EXPECT_EQ(p.kind, c.kind) << c.what;
    EXPECT_EQ(p.newer_share, c.share) << c.what;
  }
}

}  // namespace
