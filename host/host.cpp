// hostMain: the command line, the machine, the front-end, the run and what
// is written out after it.
//
// Headless, virtual time runs as fast as the processor allows and every
// input comes from the command line, so the same options give the same
// frames and samples. In a window, virtual time is kept in step with the
// wall clock (the sound device's queue follows it, never leads it), host
// keys reach the keyboard between frames, and closing the window or Ctrl+C
// in the terminal ends the program through its own way out: Esc is held
// down and the machine runs unpaced; a program that has not ended a second
// later is stopped (after a signal, headless too, sooner: host/signals.h).
//
// --seek runs the window host like a headless one (unpaced, nothing shown,
// sound dropped, host keys not passed on) until the seek time or until the
// program waits for a key the script does not give; the window then goes on
// from that very moment. --record takes every frame and sample from virtual
// time, in the window as headless.
#include "host/host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "host/dro.h"
#include "host/options.h"
#include "host/frame_hash_file.h"
#include "host/output_file.h"
#include "host/png.h"
#include "host/record.h"
#include "host/sdl_audio.h"
#include "host/signals.h"
#include "host/text_screen.h"
#include "host/wav.h"
#include "host/window.h"
#include "machine/machine.h"
#include "machine/opl2.h"
#include "runtime/loader.h"

namespace host {

namespace {

// Sends the stream to several sinks (the window's device, --wav, --record).
class TeeSink : public machine::AudioSink {
 public:
  void add(machine::AudioSink* sink) { sinks_.push_back(sink); }
  size_t size() const { return sinks_.size(); }
  machine::AudioSink* only() const { return sinks_.size() == 1 ? sinks_[0] : nullptr; }
  void open(const machine::AudioFormat& f) override { for (auto* s : sinks_) s->open(f); }
  void write(const uint8_t* d, size_t n) override { for (auto* s : sinks_) s->write(d, n); }
  void close() override { for (auto* s : sinks_) s->close(); }

 private:
  std::vector<machine::AudioSink*> sinks_;
};

using Clock = std::chrono::steady_clock;

class RunHost : public machine::HostLink {
  struct PendingShot {
    Shot shot;
    std::unique_ptr<OutputFile> out;
  };

 public:
  RunHost(const Program& program, const HostOptions& o) : program_(program), o_(o) {}
  ~RunHost() { savePresentLog(); }

  // The window and its sound device (not headless). False, with the reason,
  // when no window can be opened; no audio device is said once, and the run
  // goes on without sound.
  bool openWindow(std::string& error) {
    if (o_.headless) return true;
    window_ = std::make_unique<Window>();
    if (!window_->open(program_.name, o_.fullscreen, o_.scale, o_.present, error)) {
      window_.reset();
      return false;
    }
    std::string why;
    if (SdlAudioSink::available(why)) {
      sdl_audio_ = std::make_unique<SdlAudioSink>(program_.name);
    } else {
      std::string where = "goes nowhere";
      if (!o_.wav.empty() || !o_.record.empty())
        where = "goes only to " + (o_.wav.empty() ? o_.record : o_.record.empty() ? o_.wav : o_.wav + " and " + o_.record);
      std::fprintf(stderr, "%s: no audio device (%s); the sound %s\n", program_.name, why.c_str(), where.c_str());
    }
    seeking_ = o_.seek_ns.has_value();
    if (sdl_audio_ && seeking_) sdl_audio_->setDropping(true);
    if (const char* path = std::getenv("HOST_PRESENT_LOG")) present_log_path_ = path;
    return true;
  }

  // Every output file is made before the run (a missing or unwritable
  // folder fails here, before any time is spent); each gets its name after
  // the run, in finish(), when it is complete.
  bool openOutputs(std::string& error) {
    if (!o_.log.empty()) {
      log_file_ = std::make_unique<OutputFile>(o_.log);
      if (!log_file_->open(error)) return false;
      if (!log_file_->stream()) return log_file_->commit(error);  // false, with the reason
    }
    if (!o_.frame_hashes.empty()) {
      hash_file_ = std::make_unique<FrameHashFile>(o_.frame_hashes);
      if (!hash_file_->open(error)) return false;
    }
    if (!o_.wav.empty()) {
      wav_ = std::make_unique<WavSink>(o_.wav);
      if (!wav_->prepare(error)) return false;
    }
    for (const Shot& s : o_.shots) {
      pending_shots_.push_back({s, std::make_unique<OutputFile>(s.path)});
      if (!pending_shots_.back().out->open(error)) return false;
    }
    std::stable_sort(pending_shots_.begin(), pending_shots_.end(),
                     [](const PendingShot& a, const PendingShot& b) { return a.shot.at_ns < b.shot.at_ns; });
    if (!o_.record.empty()) {
      recorder_ = std::make_unique<Recorder>(o_.record);
      if (!recorder_->start(error)) return false;
    }
    if (sdl_audio_) sinks_.add(sdl_audio_.get());
    if (wav_) sinks_.add(wav_.get());
    if (recorder_) sinks_.add(recorder_.get());
    return true;
  }

  void attach(machine::Machine& m) {
    m_ = &m;
    for (const KeyEvent& k : o_.keys) scheduleKey(k);
    if (o_.until_ns)
      m.clock.schedule(*o_.until_ns, [this](machine::ns_t) {
        until_reached_ = true;
        m_->forceStop("the --until time was reached");
      });
    if (seeking_) m.clock.schedule(*o_.seek_ns, [this](machine::ns_t) { endSeek("the seek time"); });
    wall_base_ = Clock::now();
    ns_base_ = 0;
    if (window_) schedule_.start(wallNs(wall_base_) + window_->refreshWallNs(), window_->refreshWallNs());
  }

  // --- HostLink ---
  void frame(const machine::Frame& f) override {
    if (hash_file_) hash_file_->add(f);
    takeShotsBefore(f.time_ns);
    if (!pending_shots_.empty() || window_) last_frame_ = f, have_frame_ = true;
    if (recorder_) recorder_->frame(f);
    if (window_ && !seeking_) {
      window_->take(f);
      // Running fast nothing is paced: the newest frame, one a refresh.
      if (fast_) {
        const Clock::time_point wall = Clock::now();
        if (wall >= next_fast_show_) {
          window_->showNewest();
          next_fast_show_ = wall + std::chrono::nanoseconds(window_->refreshWallNs());
        }
      }
    }
  }

  void sync(machine::ns_t now) override {
    if (int sig = takeStopSignal()) beginStop(std::string("interrupted by ") + signalName(sig), kStopGrace);
    if (window_) handle(window_->pump(seeking_ || stopping_ ? nullptr : &m_->keyboard));
    if (stopping_) {
      if (Clock::now() > stop_deadline_) m_->forceStop("the program did not end within " + stop_grace_);
      return;
    }
    if (o_.headless || seeking_) return;
    while (paused_ && !stopping_ && !stopSignalPending()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (window_) handle(window_->pump(nullptr));
      if (!paused_) restartPacing(now);
    }
    const bool fast = window_ && window_->fastHeld();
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

  void waitingForKey() override {
    if (seeking_ && keys_pending_ == 0) endSeek("a wait for a key the script does not give");
    if (!o_.headless || stopping_) return;
    if (keys_pending_ == 0 && !o_.until_ns) {
      key_starved_ = true;
      m_->forceStop("the program waits for a key and the --keys script has none left");
    }
  }

  void log(const std::string& fields) override {
    if (log_file_ && !log_file_->failed() && std::fprintf(log_file_->stream(), "{%s}\n", fields.c_str()) < 0)
      log_file_->fail(errno);
  }

  machine::AudioSink* audioSink() override {
    if (sinks_.size() > 1) return &sinks_;
    return sinks_.only();
  }

  // --- after the run, which ended at end_ns ---
  // The outputs get their names; the first thing that went wrong is the
  // one line of `error`.
  bool finish(machine::ns_t end_ns, std::string& error) {
    bool ok = true;
    std::string why;
    for (PendingShot& s : pending_shots_) {
      // The frame shown at a moment the run did not reach is no frame.
      if (s.shot.at_ns > end_ns) {
        char what[96];
        std::snprintf(what, sizeof what, "the run ended at %.2f s, before %g s: ", double(end_ns) / 1e9,
                      double(s.shot.at_ns) / 1e9);
        ok = fail(error, what + s.shot.path + " not written");
        s.out->discard();
      } else {
        saveShot(s);
        taken_shots_.push_back(std::move(s.out));
      }
    }
    pending_shots_.clear();
    for (auto& out : taken_shots_)
      if (!out->commit(why)) ok = fail(error, why);
    taken_shots_.clear();
    if (hash_file_ && !hash_file_->finish(why)) ok = fail(error, why);
    if (wav_) {
      wav_->close();
      if (!wav_->finish(why)) ok = fail(error, why);
    }
    if (recorder_) {
      std::string why;
      if (!recorder_->finish(why)) ok = fail(error, why);
    }
    if (sdl_audio_) sdl_audio_->close();
    if (log_file_ && !log_file_->commit(why)) ok = fail(error, why);
    log_file_.reset();
    return ok;
  }

  bool untilReached() const { return until_reached_; }
  bool keyStarved() const { return key_starved_; }
  bool stopping() const { return stopping_; }

 private:
  static bool fail(std::string& error, const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
  // The window's host keys.
  void handle(const WindowEvents& e) {
    if (e.closed) beginStop("window closed", std::chrono::seconds(1));
    if (e.screenshot) screenshot();
    if (e.pause && !seeking_ && !stopping_) {
      paused_ = !paused_;
      if (sdl_audio_) sdl_audio_->setPaused(paused_);
      if (paused_ && window_) window_->showNewest();
    }
  }

  // Ctrl+F5: the frame as the machine shows it (320 x 200 or 720 x 400) and
  // the window's picture, under the first free NAME-shot-NNN in the current
  // folder.
  void screenshot() {
    if (!have_frame_ || !window_) return;
    std::string base;
    for (int n = 1; n < 10000; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "%s-shot-%03d", program_.name, n);
      if (!std::ifstream(std::string(name) + ".png")) {
        base = name;
        break;
      }
    }
    if (base.empty()) return;
    std::string error;
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    bool ok = writePng(last_frame_, base + ".png", error);
    if (ok && window_->readPicture(rgb, w, h)) ok = writePngRgb(rgb.data(), w, h, base + "-window.png", error);
    if (ok) std::fprintf(stderr, "%s: saved %s.png and %s-window.png\n", program_.name, base.c_str(), base.c_str());
    else std::fprintf(stderr, "%s: %s\n", program_.name, error.c_str());
  }

  void endSeek(const char* why) {
    if (!seeking_) return;
    seeking_ = false;
    m_->log("\"event\":\"seek-end\",\"frame\":" + std::to_string(m_->vga.framesShown()) + ",\"why\":\"" + why +
            "\"");
    if (sdl_audio_ && !stopping_) sdl_audio_->setDropping(false);
    if (window_ && have_frame_) window_->take(last_frame_), window_->showNewest();
    restartPacing(m_->clock.now_ns());
  }

  void restartPacing(machine::ns_t now) {
    wall_base_ = Clock::now();
    ns_base_ = now;
    if (window_) schedule_.resume(wallNs(wall_base_));
  }

  static int64_t wallNs(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  }

  void scheduleKey(const KeyEvent& k) {
    auto press = [this, k](machine::ns_t) {
      m_->log("\"event\":\"key\",\"key\":\"" + k.name + "\",\"down\":true");
      m_->keyboard.press(k.scan, k.extended);
    };
    auto release = [this, k](machine::ns_t) {
      m_->log("\"event\":\"key\",\"key\":\"" + k.name + "\",\"down\":false");
      m_->keyboard.release(k.scan, k.extended);
    };
    auto counted = [this](auto f) {
      return [this, f](machine::ns_t t) {
        --keys_pending_;
        f(t);
      };
    };
    switch (k.kind) {
      case KeyEvent::kTap:
        ++keys_pending_;
        m_->clock.schedule(k.at_ns, press);
        m_->clock.schedule(k.at_ns + 80'000'000, counted(release));  // a quick tap
        break;
      case KeyEvent::kPress:
        ++keys_pending_;
        m_->clock.schedule(k.at_ns, counted(press));
        break;
      case KeyEvent::kRelease:
        ++keys_pending_;
        m_->clock.schedule(k.at_ns, counted(release));
        break;
    }
  }

  // Frames are taken at the start of each retrace; the frame shown at time
  // t is the newest one taken at or before t. The PNG is written at once;
  // a failure is told after the run, with the others (see finish()).
  void takeShotsBefore(machine::ns_t next_frame_ns) {
    while (!pending_shots_.empty() && have_frame_ && pending_shots_.front().shot.at_ns < next_frame_ns) {
      saveShot(pending_shots_.front());
      taken_shots_.push_back(std::move(pending_shots_.front().out));
      pending_shots_.erase(pending_shots_.begin());
    }
  }

  void saveShot(PendingShot& s) {
    if (!have_frame_) s.out->fail("no frame was shown before the run ended");
    else writePng(last_frame_, *s.out);
  }

  void beginStop(const std::string& reason, Clock::duration grace) {
    if (stopping_) return;
    stopping_ = true;
    stop_deadline_ = Clock::now() + grace;
    char within[32];
    std::snprintf(within, sizeof within, "%.1f s", std::chrono::duration<double>(grace).count());
    stop_grace_ = within;
    m_->requestStop(reason);
    // Every scene and screen of the programs ends on Esc: hold it down.
    m_->keyboard.press(0x01, false);
    if (sdl_audio_) sdl_audio_->setDropping(true);
  }

  // Virtual time follows the wall clock, and the display's refreshes say
  // when the machine sleeps. After each machine frame: while the next
  // refresh falls at or before the frame's own moment on the wall clock, the
  // machine sleeps until that refresh, the window shows the picture of that
  // refresh's moment, and the next refresh is asked for; once the next one
  // lies beyond the frame, the machine goes on to its next frame. So every
  // refresh gets the picture of its moment, wherever the machine's frames
  // fall between refreshes; the machine wakes once a refresh (the display's
  // rate, not its own 70 Hz), and virtual time runs at most about a refresh
  // ahead of the wall clock. With vsync the picture goes a little before its
  // refresh, and the present waits for it.
  //
  // The sound follows virtual time through the device's queue, which
  // SdlAudioSink keeps filled to a short lead; a device whose clock runs a
  // little fast or slow (SDL's dummy driver drains its queue about 5 % fast)
  // never moves virtual time off the wall clock.
  void pace(machine::ns_t now) {
    const Clock::time_point target = wall_base_ + std::chrono::nanoseconds(now - ns_base_);
    const int64_t lead_ns = window_->vsync() ? kVsyncLeadNs : 0;
    schedule_.setPeriod(window_->refreshWallNs());
    while (const std::optional<int64_t> refresh = schedule_.dueBy(wallNs(target) + lead_ns, wallNs(Clock::now()))) {
      std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(*refresh - lead_ns)));
      const int64_t since_base_ns = *refresh - wallNs(wall_base_);
      const machine::ns_t moment =
          since_base_ns >= 0 ? ns_base_ + machine::ns_t(since_base_ns)
                             : ns_base_ - std::min(ns_base_, machine::ns_t(-since_base_ns));
      const Clock::time_point before = Clock::now();
      const bool drew = window_->refresh(moment);
      const Clock::time_point after = Clock::now();
      std::optional<int64_t> vsync_ns;
      if (drew && window_->vsync() && after - before > std::chrono::milliseconds(1)) vsync_ns = wallNs(after);
      schedule_.shown(vsync_ns);
      if (!present_log_path_.empty())
        present_log_.push_back({*refresh, wallNs(after), drew, schedule_.missed(), moment, window_->shownFrame()});
    }
    const Clock::time_point wall = Clock::now();
    if (wall - target > std::chrono::milliseconds(100)) {
      wall_base_ = wall;  // fell behind (a slow host): do not try to catch up
      ns_base_ = now;
    }
  }

  // HOST_PRESENT_LOG=FILE (for bench/present_gaps.sh): one line for each
  // display refresh the window host handled, written when the run is over:
  // the refresh's wall time and when its present returned (ns since the
  // run began), whether a new picture was presented, the refreshes missed so
  // far, the refresh's moment in virtual time and the (newer) machine frame
  // the window shows. Keeping it changes nothing of the run.
  struct PresentRecord {
    int64_t refresh_ns, done_ns;
    bool drew;
    uint64_t missed;
    machine::ns_t moment_ns;
    uint64_t frame;
  };
  void savePresentLog() {
    if (present_log_path_.empty()) return;
    std::FILE* f = std::fopen(present_log_path_.c_str(), "w");
    if (!f) return;
    const int64_t base = wallNs(run_start_);
    for (const PresentRecord& r : present_log_)
      std::fprintf(f, "%lld %lld %d %llu %llu %llu\n", (long long)(r.refresh_ns - base),
                   (long long)(r.done_ns - base), r.drew ? 1 : 0, (unsigned long long)r.missed,
                   (unsigned long long)r.moment_ns, (unsigned long long)r.frame);
    std::fclose(f);
  }

  static constexpr int64_t kVsyncLeadNs = 2'000'000;

  const Program& program_;
  const HostOptions& o_;
  machine::Machine* m_ = nullptr;
  std::unique_ptr<Window> window_;
  std::unique_ptr<SdlAudioSink> sdl_audio_;
  std::unique_ptr<WavSink> wav_;
  std::unique_ptr<Recorder> recorder_;
  TeeSink sinks_;
  bool seeking_ = false, paused_ = false, fast_ = false;
  RefreshSchedule schedule_;
  Clock::time_point next_fast_show_{};
  const Clock::time_point run_start_ = Clock::now();
  std::string present_log_path_;
  std::vector<PresentRecord> present_log_;
  std::unique_ptr<OutputFile> log_file_;
  std::unique_ptr<FrameHashFile> hash_file_;
  std::vector<PendingShot> pending_shots_;  // in time order
  std::vector<std::unique_ptr<OutputFile>> taken_shots_;  // written, named after the run
  machine::Frame last_frame_;
  bool have_frame_ = false;
  int keys_pending_ = 0;
  bool until_reached_ = false, key_starved_ = false, stopping_ = false;
  Clock::time_point stop_deadline_{};
  std::string stop_grace_;
  Clock::time_point wall_base_{};
  machine::ns_t ns_base_ = 0;
};

uint32_t localTimeOfDay() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return uint32_t(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

// --text: the file is made before the run and written after it.
bool writeFile(OutputFile& out, const std::string& text, std::string& error) {
  std::FILE* f = out.stream();
  if (f && std::fwrite(text.data(), 1, text.size(), f) != text.size()) out.fail(errno);
  return out.commit(error);
}

}  // namespace

int hostMain(int argc, char** argv, const Program& program) {
  StopSignals signals;
  HostOptions o;
  std::string error;
  if (!parseOptions(argc, argv, o, error)) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return 2;
  }
  if (o.help) {
    std::fputs(usage(program.name).c_str(), stdout);
    return 0;
  }
  // The window first: with none to be had the run does not start, and no
  // output file is made.
  RunHost host(program, o);
  if (!host.openWindow(error)) {
    std::fprintf(stderr, "%s: no window can be opened (%s); --headless runs without one\n", program.name,
                 error.c_str());
    return 2;
  }
  // The outputs' files are made before the run; a missing or unwritable
  // folder ends it before it starts.
  DroCapture opl_capture(o.opl);
  OutputFile text_out(o.text);
  if ((!o.opl.empty() && !opl_capture.open(error)) || (!o.text.empty() && !text_out.open(error)) ||
      !host.openOutputs(error)) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    return 1;
  }

  machine::MachineConfig config;
  config.speed_factor = o.speed;
  config.start_seconds = o.start_seconds ? *o.start_seconds : o.headless ? 12 * 3600 : localTimeOfDay();
  machine::Machine m(config, &host);
  host.attach(m);
  // Headless, the sound goes only to files: it is mixed on a thread of its
  // own, beside the machine (the same samples, sooner).
  if (o.headless && host.audioSink()) m.mixer.setBackground(true);
  if (!o.opl.empty())
    m.opl2().setWriteObserver([&](machine::ns_t at, uint8_t reg, uint8_t value) { opl_capture.write(at, reg, value); });

  int code = 0;
  bool ended = false;
  try {
    code = runtime::runProgram(m, program.main);
    ended = true;
  } catch (const machine::HostStop& stop) {
    m.finishSound();
    m.log("\"event\":\"host-stop\",\"reason\":\"" + stop.reason + "\"");
    if (host.keyStarved()) {
      std::fprintf(stderr, "%s: stopped at %.2f s: %s\n", program.name, m.seconds(), stop.reason.c_str());
      code = 3;
    } else if (host.untilReached()) {
      code = 0;
    } else {
      std::fprintf(stderr, "%s: stopped: %s\n", program.name, stop.reason.c_str());
      code = 0;
    }
  } catch (const machine::MachineFault& fault) {
    m.finishSound();
    std::fprintf(stderr, "%s: the virtual PC faulted at %.3f s: %s\n", program.name, m.seconds(), fault.what());
    code = 4;
  }
  // The first output that could not be written is the one line told.
  const machine::ns_t end_ns = m.clock.now_ns();
  bool ok = host.finish(end_ns, error);
  std::string why;
  auto keep = [&](bool done) {
    if (!done && ok) error = why;
    ok &= done;
  };
  if (!o.opl.empty()) keep(opl_capture.finish(end_ns, why));
  if (!o.text.empty()) keep(writeFile(text_out, textScreen(m, true), why));
  // The closing lines stay in the terminal after the window is gone.
  if (ended && m.vga.mode() == machine::VideoMode::Text80x25) std::fputs(textScreen(m, false).c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    if (code == 0) code = 1;
  }
  return code;
}

}  // namespace host
