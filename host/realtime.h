// The real-time front-end: the window (host/window.h) and its sound device
// (host/sdl_audio.h), with virtual time kept in step with the wall clock
// (host/wall_clock.h). Chosen by hostMain when --headless is not given.
//
// Virtual time follows the wall clock, and the display's refreshes say when
// the machine sleeps: each display refresh gets the picture of its own
// moment (host/presentation.h), the machine wakes once a refresh, and virtual
// time runs at most about a refresh ahead of the wall clock. The sound
// device's queue follows virtual time, never leads it. A host that falls
// behind (busy) does not try to catch up.
//
// The window's title names the program and the run's moment (a tenth of a
// second). The window's host keys: Pause stops virtual time (and the sound)
// until it is pressed again, "Paused" over the picture and in the title;
// Tab, held, runs the machine as fast as it can (the sound dropped, the
// newest frame shown once a refresh, a mark in the picture's corner); Ctrl+F5 saves the frame
// as the machine shows it and the window's picture as NAME-shot-NNN.png and
// NAME-shot-NNN-window.png in the current folder. Closing the window asks
// the run to stop (host/run.h).
//
// While the run seeks (--seek, host/run.h) the window runs like a headless
// run: unpaced, nothing shown, the sound dropped, no key passed on; at the
// seek's end it shows the newest frame and goes on from that very moment.
//
// HOST_PRESENT_LOG=FILE (for bench/present_gaps.sh): one line for each
// display refresh the front-end handled, written when it goes: the refresh's
// wall time and when its present returned (ns since the front-end was
// made), whether a new picture was presented, the refreshes missed so far,
// the refresh's moment in virtual time and the (newer) machine frame the
// window shows. Keeping it changes nothing of the run.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/frontend.h"
#include "host/keys.h"
#include "host/options.h"
#include "host/pacer.h"
#include "host/presentation.h"
#include "host/wall_clock.h"

namespace host {

class SdlAudioSink;
class Window;
struct WindowEvents;

class Realtime : public Frontend {
 public:
  // Opens the window and, where there is one, the sound device; pacing and
  // the pause go by wall_clock. nullptr with the reason when no window can
  // be opened. No sound device is said once on the standard error (with
  // where the sound goes instead), and the run goes on without.
  static std::unique_ptr<Realtime> open(const char* program, const HostOptions& options, WallClock& wall_clock,
                                        std::string& error);
  ~Realtime() override;

  void attach(machine::Machine& machine, RunControl& run) override;
  void frame(const machine::Frame& frame) override;
  void sync(machine::ns_t now_ns) override;
  // A person may press a key.
  bool waitingForKey(int keys_left) override { return true; }
  void seekEnded(machine::ns_t now_ns) override;
  void stopping() override;
  machine::AudioSink* audioDevice() override;
  bool paces() const override { return true; }
  void finish(machine::Machine& machine, bool ended) override;

 private:
  Realtime(const char* program, const HostOptions& options, WallClock& wall_clock);
  void handle(const WindowEvents& events);
  void screenshot();
  void restartPacing(machine::ns_t now_ns);
  void pace(machine::ns_t now_ns);
  void savePresentLog();

  // With vsync the picture goes this much before its refresh, and the
  // present waits for it.
  static constexpr int64_t kVsyncLeadNs = 2'000'000;
  // A closed window gives the program this long to end on its own.
  static constexpr int64_t kClosedGraceNs = 1'000'000'000;
  // Paused, the window is looked at this often.
  static constexpr int64_t kPausePollNs = 10'000'000;

  const char* program_;
  const HostOptions& o_;
  WallClock& clock_;
  machine::Machine* m_ = nullptr;
  RunControl* run_ = nullptr;
  std::unique_ptr<Window> window_;
  std::unique_ptr<SdlAudioSink> sdl_audio_;
  std::unique_ptr<KeyFeed> keys_;
  bool paused_ = false, fast_ = false, stopping_ = false;
  RefreshSchedule schedule_;
  Pacer pacer_;  // moved after every stretch unpaced
  int64_t next_fast_show_ = 0;

  struct PresentRecord {
    int64_t refresh_ns, done_ns;
    bool drew;
    uint64_t missed;
    machine::ns_t moment_ns;
    uint64_t frame;
  };
  const int64_t made_ns_;
  std::string present_log_path_;
  std::vector<PresentRecord> present_log_;
};

}  // namespace host
