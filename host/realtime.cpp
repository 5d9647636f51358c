#include "host/realtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "host/output_file.h"
#include "host/png.h"
#include "host/sdl_audio.h"
#include "host/window.h"
#include "machine/machine.h"

namespace host {

Realtime::Realtime(const char* program, const HostOptions& options, WallClock& wall_clock)
    : program_(program), o_(options), clock_(wall_clock), made_ns_(wall_clock.nowNs()) {}

Realtime::~Realtime() { savePresentLog(); }

std::unique_ptr<Realtime> Realtime::open(const char* program, const HostOptions& o, WallClock& wall_clock,
                                         std::string& error) {
  std::unique_ptr<Realtime> r(new Realtime(program, o, wall_clock));
  r->window_ = std::make_unique<Window>();
  if (!r->window_->open(program, o.fullscreen, o.scale, o.present, o.scale_filter, o.look.value_or(Look::kPlain), error))
    return nullptr;
  std::string why;
  if (SdlAudioSink::available(why)) {
    r->sdl_audio_ = std::make_unique<SdlAudioSink>(program);
  } else {
    std::string where = "goes nowhere";
    if (!o.wav.empty() || !o.record.empty())
      where = "goes only to " + (o.wav.empty()      ? shownName(o.record)
                                 : o.record.empty() ? shownName(o.wav)
                                                    : shownName(o.wav) + " and " + shownName(o.record));
    std::fprintf(stderr, "%s: no audio device (%s); the sound %s\n", program, why.c_str(), where.c_str());
  }
  if (const char* path = std::getenv("HOST_PRESENT_LOG")) r->present_log_path_ = path;
  return r;
}

void Realtime::attach(machine::Machine& m, RunControl& run) {
  m_ = &m;
  run_ = &run;
  keys_ = std::make_unique<KeyFeed>(m.clock, m.keyboard);
  if (sdl_audio_ && run.seeking()) sdl_audio_->setDropping(true);
  const int64_t wall = clock_.nowNs();
  pacer_.restart(wall, 0);
  schedule_.start(wall + window_->refreshWallNs(), window_->refreshWallNs());
}

machine::AudioSink* Realtime::audioDevice() { return sdl_audio_.get(); }

void Realtime::frame(const machine::Frame& f) {
  // Taken while seeking too: the seek's end and Ctrl+F5 show the newest.
  window_->take(f);
  if (run_->seeking()) return;
  // Running fast nothing is paced: the newest frame, one a refresh.
  if (fast_) {
    const int64_t wall = clock_.nowNs();
    if (wall >= next_fast_show_) {
      window_->showNewest();
      next_fast_show_ = wall + window_->refreshWallNs();
    }
  }
}

void Realtime::sync(machine::ns_t now) {
  const bool seeking = run_->seeking();
  handle(window_->pump(seeking || stopping_ ? nullptr : keys_.get()));
  if (stopping_ || seeking) {
    window_->setStatus(now, WindowMark::kNone);
    return;
  }
  while (paused_ && !run_->stopAsked()) {
    clock_.sleepUntilNs(clock_.nowNs() + kPausePollNs);
    handle(window_->pump(nullptr));
    if (!paused_) restartPacing(now);
  }
  const bool fast = window_->fastHeld();
  window_->setStatus(now, fast ? WindowMark::kFast : WindowMark::kNone);
  if (fast != fast_) {
    fast_ = fast;
    if (sdl_audio_) {
      sdl_audio_->setDropping(fast);
      if (!fast) sdl_audio_->clear();
    }
    restartPacing(now);
  }
  if (!fast_) pace(now);
}

void Realtime::stopping() {
  stopping_ = true;
  if (sdl_audio_) sdl_audio_->setDropping(true);
}

void Realtime::finish(machine::Machine&, bool) {
  if (sdl_audio_) sdl_audio_->close();
}

// The window's host keys.
void Realtime::handle(const WindowEvents& e) {
  if (e.closed) run_->stop("window closed", kClosedGraceNs);
  if (e.screenshot) screenshot();
  if (e.pause && !run_->seeking() && !stopping_) {
    paused_ = !paused_;
    if (sdl_audio_) sdl_audio_->setPaused(paused_);
    if (paused_) window_->showNewest();
    // "Paused" over the picture and in the title until the pause ends.
    window_->setStatus(m_->clock.now_ns(), paused_ ? WindowMark::kPaused : WindowMark::kNone);
  }
}

// Ctrl+F5: the frame as the machine shows it (320 x 200 or 720 x 400) and
// the window's picture, under the first free NAME-shot-NNN in the current
// folder. A name is free when nothing is under either file's name, not even
// a file this process may not read or a link that leads nowhere: no file is
// replaced.
void Realtime::screenshot() {
  const machine::Frame* frame = window_->newest();
  if (!frame) return;
  std::string base;
  for (int n = 1; n < 10000 && base.empty(); ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-shot-%03d", program_, n);
    auto taken = [](const std::string& path) {
      std::error_code ec;
      return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    };
    if (!taken(std::string(name) + ".png") && !taken(std::string(name) + "-window.png")) base = name;
  }
  if (base.empty()) {
    std::fprintf(stderr, "%s: no screenshot saved: %s-shot-001.png to -9999.png are all taken\n", program_, program_);
    return;
  }
  std::string error;
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!writePng(*frame, base + ".png", error)) {
    std::fprintf(stderr, "%s: %s\n", program_, error.c_str());
  } else if (!window_->readPicture(rgb, w, h)) {
    std::fprintf(stderr, "%s: saved %s.png; the window's picture cannot be read\n", program_, base.c_str());
  } else if (!writePngRgb(rgb.data(), w, h, base + "-window.png", error)) {
    std::fprintf(stderr, "%s: saved %s.png; %s\n", program_, base.c_str(), error.c_str());
  } else {
    std::fprintf(stderr, "%s: saved %s.png and %s-window.png\n", program_, base.c_str(), base.c_str());
  }
}

void Realtime::seekEnded(machine::ns_t now) {
  if (sdl_audio_ && !stopping_) sdl_audio_->setDropping(false);
  window_->showNewest();
  restartPacing(now);
}

void Realtime::restartPacing(machine::ns_t now) {
  const int64_t wall = clock_.nowNs();
  pacer_.restart(wall, now);
  schedule_.resume(wall);
}

// After each machine frame: while the next refresh falls at or before the
// frame's own moment on the wall clock, the machine sleeps until that
// refresh, the window shows the picture of that refresh's moment, and the
// next refresh is asked for; once the next one lies beyond the frame, the
// machine goes on to its next frame. So every refresh gets the picture of
// its moment, wherever the machine's frames fall between refreshes; the
// machine wakes once a refresh (the display's rate, not its own 70 Hz).
// With vsync the picture goes a little before its refresh, and the present
// waits for it.
//
// The sound follows virtual time through the device's queue, which
// SdlAudioSink keeps filled to a short lead; a device whose clock runs a
// little fast or slow (SDL's dummy driver drains its queue about 5 % fast)
// never moves virtual time off the wall clock.
void Realtime::pace(machine::ns_t now) {
  const int64_t target = pacer_.wallAt(now);
  const int64_t lead_ns = window_->vsync() ? kVsyncLeadNs : 0;
  schedule_.setPeriod(window_->refreshWallNs());
  while (const std::optional<int64_t> refresh = schedule_.dueBy(target + lead_ns, clock_.nowNs())) {
    clock_.sleepUntilNs(*refresh - lead_ns);
    const machine::ns_t moment = pacer_.momentAt(*refresh);
    const int64_t before = clock_.nowNs();
    const bool drew = window_->refresh(moment);
    const int64_t after = clock_.nowNs();
    std::optional<int64_t> vsync_ns;
    if (drew && window_->vsync() && after - before > 1'000'000) vsync_ns = after;
    schedule_.shown(vsync_ns);
    if (!present_log_path_.empty())
      present_log_.push_back({*refresh, after, drew, schedule_.missed(), moment, window_->shownFrame()});
  }
  pacer_.keepUp(clock_.nowNs(), now);
}

void Realtime::savePresentLog() {
  if (present_log_path_.empty()) return;
  std::FILE* f = std::fopen(present_log_path_.c_str(), "w");
  if (!f) return;
  for (const PresentRecord& r : present_log_)
    std::fprintf(f, "%lld %lld %d %llu %llu %llu\n", (long long)(r.refresh_ns - made_ns_),
                 (long long)(r.done_ns - made_ns_), r.drew ? 1 : 0, (unsigned long long)r.missed,
                 (unsigned long long)r.moment_ns, (unsigned long long)r.frame);
  std::fclose(f);
}

}  // namespace host
