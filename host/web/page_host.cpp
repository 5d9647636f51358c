#include "host/web/page_host.h"

#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_hash.h"
#include "host/headless.h"
#include "host/host.h"
#include "host/keys.h"
#include "host/options.h"
#include "host/pacer.h"
#include "host/run.h"
#include "host/text_screen.h"
#include "machine/machine.h"

// --- what the JavaScript side gives (Module.pcweb, set by the worker or
// the node runner before pcweb_run) ---

// A picture for the page: width x height RGBA, the frame of that virtual time.
EM_JS(void, pcweb_js_frame, (const uint8_t* rgba, int width, int height, double virtual_s), {
  if (Module.pcweb && Module.pcweb.frame)
    Module.pcweb.frame(HEAPU8.slice(rgba, rgba + width * height * 4), width, height, virtual_s);
});
// Whether the page wants a picture now (it asks again after drawing one).
EM_JS(int, pcweb_js_take_picture_credit, (), {
  return Module.pcweb && Module.pcweb.takeCredit && Module.pcweb.takeCredit() ? 1 : 0;
});
// Whether the page's audio runs (the page starts it before the run).
EM_JS(int, pcweb_js_audio_on, (), { return Module.pcweb && Module.pcweb.audioOn && Module.pcweb.audioOn() ? 1 : 0; });
// Stereo float frames at rate_hz for the page's audio worklet.
EM_JS(void, pcweb_js_audio, (const float* lr, int frames, int rate_hz), {
  if (Module.pcweb && Module.pcweb.audio) Module.pcweb.audio(HEAPF32.slice(lr >> 2, (lr >> 2) + frames * 2), rate_hz);
});
// The next key the page passed on: its KeyboardEvent.code into code (at
// most size bytes with the terminating zero); 1 pressed, 0 released, -1 none.
EM_JS(int, pcweb_js_next_key, (char* code, int size), {
  if (!Module.pcweb || !Module.pcweb.nextKey) return -1;
  const k = Module.pcweb.nextKey();
  if (!k) return -1;
  stringToUTF8(k.code, code, size);
  return k.down ? 1 : 0;
});
// Virtual seconds against the page's clock, about ten times a second.
EM_JS(void, pcweb_js_clock, (double virtual_s, double wall_ms), {
  if (Module.pcweb && Module.pcweb.clock) Module.pcweb.clock(virtual_s, wall_ms);
});
// Whether the page holds the run paused.
EM_JS(int, pcweb_js_paused, (), { return Module.pcweb && Module.pcweb.paused && Module.pcweb.paused() ? 1 : 0; });
// Whether the page holds the fast run (Tab, or its on-screen key, held).
EM_JS(int, pcweb_js_fast, (), { return Module.pcweb && Module.pcweb.fast && Module.pcweb.fast() ? 1 : 0; });
// The seek ended at that moment; the newest frame, whose picture comes
// next, and its hash as --frame-hashes gives it ("" before any frame).
EM_JS(void, pcweb_js_seek_end, (double virtual_s, double frame, const char* hash), {
  if (Module.pcweb && Module.pcweb.seekEnd) Module.pcweb.seekEnd(virtual_s, frame, UTF8ToString(hash));
});

namespace host::web {

namespace {

// The page's clock (performance.now in the worker), which the machine
// sleeps against by handing the browser its turn.
class PageClock : public WallClock {
 public:
  int64_t nowNs() override { return int64_t(emscripten_get_now() * 1e6); }
  void sleepUntilNs(int64_t at_ns) override {
    const int64_t now = nowNs();
    emscripten_sleep(at_ns > now ? unsigned((at_ns - now + 999'999) / 1'000'000) : 0);
  }
};

// 64-bit FNV-1a over bytes, continuing from h: the samples' hash, the same
// over a WAV file's data chunk.
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
uint64_t fnv1a(uint64_t h, const uint8_t* data, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h;
}

// The test mode's sound: the stream's bytes hashed, as a --wav file's data.
class SampleHash : public machine::AudioSink {
 public:
  void open(const machine::AudioFormat& f) override {
    format_ = f;
    opened_ = true;
  }
  void write(const uint8_t* data, size_t bytes) override {
    fnv_ = fnv1a(fnv_, data, bytes);
    bytes_ += bytes;
  }
  void close() override {}

  std::string json() const {
    char s[160];
    std::snprintf(s, sizeof s, "{\"bytes\":%llu,\"fnv\":\"%016llx\",\"rate\":%u,\"channels\":%u,\"bits\":%u}",
                  (unsigned long long)bytes_, (unsigned long long)fnv_, opened_ ? format_.rate_hz : 0,
                  opened_ ? format_.channels : 0, opened_ ? format_.bits : 0);
    return s;
  }

 private:
  machine::AudioFormat format_;
  bool opened_ = false;
  uint64_t fnv_ = kFnvBasis, bytes_ = 0;
};

// What the page's run gives back besides its pictures and sound: the frame
// hash lines (--frame-hashes' own) and the samples' hash, where asked for.
class PageOutputs : public RunOutputs {
 public:
  PageOutputs(bool hashes, bool samples)
      : hashes_(hashes), sample_hash_(samples ? std::make_unique<SampleHash>() : nullptr) {}

  void frame(const machine::Frame& f) override {
    if (sealed_) return;
    ++frames_;
    if (hashes_) lines_ += frameHashLine(f);
  }
  void log(const std::string&) override {}
  bool keepsLog() const override { return false; }
  std::vector<machine::AudioSink*> soundSinks() const override {
    if (!sample_hash_) return {};
    return {sample_hash_.get()};
  }
  // The run is over: what the page shows after it is not part of it.
  void seal() { sealed_ = true; }

  uint64_t frames() const { return frames_; }
  const std::string& hashLines() const { return lines_; }
  std::string samplesJson() const { return sample_hash_ ? sample_hash_->json() : SampleHash().json(); }

 private:
  bool hashes_, sealed_ = false;
  uint64_t frames_ = 0;
  std::string lines_;
  std::unique_ptr<SampleHash> sample_hash_;
};

// The machine's stream turned into stereo floats for the page's worklet,
// while the page's audio runs and the run is neither seeking nor paused.
class PageAudio : public machine::AudioSink {
 public:
  void open(const machine::AudioFormat& f) override { format_ = f; }
  void write(const uint8_t* data, size_t bytes) override {
    if (dropping_ || !pcweb_js_audio_on()) return;
    const size_t sample_bytes = format_.bits / 8, frame_bytes = sample_bytes * format_.channels;
    for (size_t i = 0; i + frame_bytes <= bytes; i += frame_bytes) {
      const float l = sample(data + i), r = format_.channels == 2 ? sample(data + i + sample_bytes) : l;
      pending_.push_back(l);
      pending_.push_back(r);
    }
  }
  void close() override { flush(); }

  void setDropping(bool dropping) { dropping_ = dropping; }
  // Once a frame: what was written goes to the page. More than
  // kMaxHandOverMs at once is a backlog, not sound to play now (the silence
  // from power-on that a stream opened late starts with): only its newest
  // part goes, as the window's device drops what it has no room for.
  void flush() {
    if (pending_.empty()) return;
    const size_t most = size_t(format_.rate_hz) * kMaxHandOverMs / 1000 * 2;
    if (pending_.size() > most) pending_.erase(pending_.begin(), pending_.end() - ptrdiff_t(most));
    pcweb_js_audio(pending_.data(), int(pending_.size() / 2), int(format_.rate_hz));
    pending_.clear();
  }

 private:
  float sample(const uint8_t* p) const {
    if (format_.bits == 8) return float(int(p[0]) - 128) / 128.0f;
    return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
  }

  static constexpr size_t kMaxHandOverMs = 100;

  machine::AudioFormat format_;
  bool dropping_ = false;
  std::vector<float> pending_;
};

void postPicture(const machine::Frame& f) {
  static std::vector<uint8_t> rgb, rgba;
  machine::renderRgb(f, rgb);
  const size_t pixels = rgb.size() / 3;
  rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    rgba[i * 4] = rgb[i * 3];
    rgba[i * 4 + 1] = rgb[i * 3 + 1];
    rgba[i * 4 + 2] = rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 255;
  }
  pcweb_js_frame(rgba.data(), f.width(), f.height(), double(f.time_ns) / 1e9);
}

// The paced page as a front-end of the run.
class Page : public Frontend {
 public:
  explicit Page(WallClock& clock) : clock_(clock) {}

  void attach(machine::Machine& m, RunControl& run) override {
    m_ = &m;
    run_ = &run;
    keys_ = std::make_unique<KeyFeed>(m.clock, m.keyboard);
    seeking_ = run.seeking();
    updateDropping();
    const int64_t wall = clock_.nowNs();
    pacer_.restart(wall, 0);
    last_yield_ns_ = last_clock_ns_ = wall;
  }

  void frame(const machine::Frame& f) override {
    newest_index_ = int64_t(f.index);
    // A picture the page already shows is not sent again; one held back
    // (the page has not drawn the last one yet) goes later, the newest then.
    if (!have_last_ || !machine::samePicture(f, last_)) {
      last_ = f;
      have_last_ = true;
      picture_pending_ = !run_->seeking();
    }
  }

  void sync(machine::ns_t now) override {
    if (run_->seeking()) {
      // Unpaced, the browser still gets a turn now and then.
      yieldEvery(clock_.nowNs());
      return;
    }
    takeKeys(false);
    if (pcweb_js_paused()) pause(now);
    fastHeld(now, pcweb_js_fast() != 0);
    if (picture_pending_ && pcweb_js_take_picture_credit()) {
      postPicture(last_);
      picture_pending_ = false;
    }
    audio_.flush();
    if (fast_) {
      // Running fast nothing is paced: the pictures go as the page draws
      // them, the browser gets its turns.
      reportClock(now, yieldEvery(clock_.nowNs()));
    } else {
      pace(now);
    }
  }

  bool waitingForKey(int) override { return true; }  // a person may press one

  void seekEnded(machine::ns_t now) override {
    char hash[24] = "";
    if (have_last_) std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)frameHash(last_));
    seek_frame_ = newest_index_;  // its picture is last_'s
    pcweb_js_seek_end(double(now) / 1e9, double(seek_frame_), hash);
    seeking_ = false;
    updateDropping();
    if (have_last_) postPicture(last_);
    picture_pending_ = false;
    pacer_.restart(clock_.nowNs(), now);
  }

  void stopping() override {
    stopping_ = true;
    updateDropping();
  }
  machine::AudioSink* audioDevice() override { return &audio_; }
  bool paces() const override { return true; }

  void finish(machine::Machine&, bool) override { audio_.flush(); }

  // After the run: the page goes on showing the PC. Where the program ended,
  // one more frame, so that the screen it left (its closing lines) is the
  // picture; the program is gone, so no interrupt is taken.
  void showAfterEnd(machine::Machine& m, bool ended) {
    if (ended) {
      m.cli();
      try {
        m.spendSpan(machine::ns_t(20'000'000));
      } catch (...) {
        // What the screen shows after the run is not part of it.
      }
    }
    audio_.flush();
    if (have_last_) postPicture(last_);
  }

  int64_t seekFrame() const { return seek_frame_; }

 private:
  // Paused, the page is asked again this often.
  static constexpr int64_t kPausePollNs = 10'000'000;
  // Running behind, the browser gets a turn at least this often.
  static constexpr int64_t kYieldNs = 50'000'000;
  // The page hears of the clocks this often.
  static constexpr int64_t kClockReportNs = 100'000'000;

  // The page's keys reach the keyboard between frames; paused, only what
  // is let go (a key held into the pause must not stay down).
  void takeKeys(bool releases_only) {
    char code[40];
    for (int down; (down = pcweb_js_next_key(code, sizeof code)) >= 0;) {
      const PcKey* k = keyByCode(code);
      if (!k || stopping_) continue;
      if (!down) keys_->release(*k);
      else if (!releases_only) keys_->press(*k);
    }
  }

  // The sound goes to the page only while the run is paced: not while it
  // seeks or runs fast, nor once it stops.
  void updateDropping() { audio_.setDropping(seeking_ || fast_ || stopping_); }

  // Tab held (as in the window): the run goes as fast as the machine does,
  // its sound dropped; let go, pacing starts again from now.
  void fastHeld(machine::ns_t now, bool fast) {
    if (fast == fast_) return;
    fast_ = fast;
    updateDropping();
    if (!fast) pacer_.restart(clock_.nowNs(), now);
  }

  // Virtual time stands still until the page lets go, or a stop comes.
  void pause(machine::ns_t now) {
    audio_.flush();
    while (pcweb_js_paused() && !run_->stopAsked()) {
      clock_.sleepUntilNs(clock_.nowNs() + kPausePollNs);
      takeKeys(true);
    }
    pacer_.restart(clock_.nowNs(), now);
  }

  // Once a frame the machine sleeps (and the browser runs) until the clock
  // reaches the frame's virtual time; a machine that fell behind goes on
  // from where it is, and gives the browser a turn all the same.
  void pace(machine::ns_t now) {
    const int64_t target = pacer_.wallAt(now);
    int64_t wall = clock_.nowNs();
    if (target > wall) {
      clock_.sleepUntilNs(target);
      wall = last_yield_ns_ = clock_.nowNs();
    } else {
      pacer_.keepUp(wall, now);
      wall = yieldEvery(wall);
    }
    reportClock(now, wall);
  }

  void reportClock(machine::ns_t now, int64_t wall) {
    if (wall - last_clock_ns_ < kClockReportNs) return;
    pcweb_js_clock(double(now) / 1e9, double(wall) / 1e6);
    last_clock_ns_ = wall;
  }

  int64_t yieldEvery(int64_t wall) {
    if (wall - last_yield_ns_ < kYieldNs) return wall;
    emscripten_sleep(0);
    return last_yield_ns_ = clock_.nowNs();
  }

  WallClock& clock_;
  machine::Machine* m_ = nullptr;
  RunControl* run_ = nullptr;
  std::unique_ptr<KeyFeed> keys_;
  PageAudio audio_;
  Pacer pacer_;
  machine::Frame last_;
  bool have_last_ = false, picture_pending_ = false, stopping_ = false, seeking_ = false, fast_ = false;
  int64_t last_yield_ns_ = 0, last_clock_ns_ = 0, newest_index_ = -1, seek_frame_ = -1;
};

// The native host's options the page has no use for: each is refused.
const char* notOnThePage(const HostOptions& o) {
  if (!o.shots.empty()) return "--shot";
  if (!o.frame_hashes.empty()) return "--frame-hashes";
  if (!o.wav.empty()) return "--wav";
  if (!o.text.empty()) return "--text";
  if (!o.log.empty()) return "--log";
  if (!o.opl.empty()) return "--opl";
  if (!o.record.empty()) return "--record";
  if (o.present != Present::kNewest) return "--present";
  if (o.fullscreen) return "--fullscreen";
  if (o.scale) return "--scale";
  return nullptr;
}

std::string g_result = "{}";

int refuse(const std::string& error) {
  g_result = "{\"code\":2,\"error\":" + machine::jsonString(error) + "}";
  std::fprintf(stderr, "%s: %s\n", thisProgram().name, error.c_str());
  return 2;
}

}  // namespace

}  // namespace host::web

using namespace host;
using namespace host::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE int pcweb_run(const uint8_t* args, int args_bytes, int want_hashes, int want_samples) {
  const Program& program = thisProgram();
  // The options as the native hosts read them, with the program's name
  // before them as on a command line.
  std::vector<std::string> words = {program.name};
  for (int i = 0, start = 0; i < args_bytes; ++i)
    if (args[i] == 0) words.emplace_back(reinterpret_cast<const char*>(args) + start, size_t(i - start)), start = i + 1;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  HostOptions o;
  std::string error;
  if (!parseOptions(int(argv.size()), argv.data(), o, error) || !(error = refusal(program, o)).empty())
    return refuse(error);
  if (const char* option = notOnThePage(o)) return refuse(std::string(option) + " is not an option of the page");
  if (!o.headless && !emscripten_has_asyncify())
    return refuse("this module runs --headless only (the page's paced module is NAME.js)");

  PageClock clock;
  Page page(clock);
  Headless headless(false);  // no threads in the page: the sound is mixed where it is made
  PageOutputs outputs(want_hashes != 0, want_samples != 0);
  Frontend& frontend = o.headless ? static_cast<Frontend&>(headless) : page;
  Run run(program, o, frontend, outputs, clock);
  const int code = run.execute();
  outputs.seal();
  if (!o.headless) page.showAfterEnd(run.machine(), run.ended());

  machine::Machine& m = run.machine();
  const bool text_mode = m.vga.mode() == machine::VideoMode::Text80x25;
  const int64_t seek_frame = o.headless ? -1 : page.seekFrame();
  char head[200];
  std::snprintf(head, sizeof head, "{\"program\":\"%s\",\"code\":%d,\"seconds\":%.6f,\"frames\":%llu,\"seek_frame\":%s,",
                program.name, code, m.seconds(), (unsigned long long)outputs.frames(),
                seek_frame < 0 ? "null" : std::to_string(seek_frame).c_str());
  g_result = std::string(head) + "\"hashes\":" + machine::jsonString(outputs.hashLines()) +
             ",\"text\":" + machine::jsonString(textScreen(m, true)) +
             ",\"closing\":" + machine::jsonString(run.ended() && text_mode ? textScreen(m, false) : "") +
             ",\"samples\":" + outputs.samplesJson() + ",\"error\":" + machine::jsonString(run.message()) + "}";
  return code;
}

EMSCRIPTEN_KEEPALIVE const char* pcweb_result() { return g_result.c_str(); }

}  // extern "C"
