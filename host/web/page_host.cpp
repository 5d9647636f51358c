#include "host/web/page_host.h"

#include <emscripten.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "host/frame_hash.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "host/text_screen.h"
#include "host/web/keys.h"
#include "runtime/loader.h"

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
// Whether the page's audio runs (it starts on the first key press).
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

namespace host::web {

namespace {

struct PageOptions {
  bool paced = false;
  std::vector<KeyEvent> keys;
  std::optional<machine::ns_t> until_ns;
  bool hashes = false;   // frame hash lines, as --frame-hashes writes them
  bool samples = false;  // the stream's bytes hashed (unpaced only)
};

// 64-bit FNV-1a over bytes, continuing from h: the samples' hash, the same
// over a WAV file's data chunk.
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
uint64_t fnv1a(uint64_t h, const uint8_t* data, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h;
}

// Text as a JSON string literal (quotes included).
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", c);
          out += u;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

// The machine's stream: hashed for the test mode, or turned into stereo
// floats for the page's worklet while the page's audio runs.
class PageAudioSink : public machine::AudioSink {
 public:
  PageAudioSink(bool hash, bool to_page) : hash_(hash), to_page_(to_page) {}

  void open(const machine::AudioFormat& f) override {
    format_ = f;
    opened_ = true;
  }
  void write(const uint8_t* data, size_t bytes) override {
    if (hash_) fnv_ = fnv1a(fnv_, data, bytes), bytes_ += bytes;
    if (!to_page_ || !pcweb_js_audio_on()) return;
    const size_t sample_bytes = format_.bits / 8, frame_bytes = sample_bytes * format_.channels;
    for (size_t i = 0; i + frame_bytes <= bytes; i += frame_bytes) {
      float l = sample(data + i), r = format_.channels == 2 ? sample(data + i + sample_bytes) : l;
      pending_.push_back(l);
      pending_.push_back(r);
    }
  }
  void close() override { flush(); }

  // Once a frame: what was written goes to the page.
  void flush() {
    if (pending_.empty()) return;
    pcweb_js_audio(pending_.data(), int(pending_.size() / 2), int(format_.rate_hz));
    pending_.clear();
  }

  std::string json() const {
    char s[160];
    std::snprintf(s, sizeof s, "{\"bytes\":%llu,\"fnv\":\"%016llx\",\"rate\":%u,\"channels\":%u,\"bits\":%u}",
                  (unsigned long long)bytes_, (unsigned long long)fnv_, opened_ ? format_.rate_hz : 0,
                  opened_ ? format_.channels : 0, opened_ ? format_.bits : 0);
    return s;
  }

 private:
  float sample(const uint8_t* p) const {
    if (format_.bits == 8) return float(int(p[0]) - 128) / 128.0f;
    return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
  }

  bool hash_, to_page_;
  machine::AudioFormat format_;
  bool opened_ = false;
  uint64_t fnv_ = kFnvBasis, bytes_ = 0;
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

class PageHost : public machine::HostLink {
 public:
  explicit PageHost(const PageOptions& o) : o_(o), keys_(o.keys), sink_(o.samples && !o.paced, o.paced) {}

  void attach(machine::Machine& m) {
    m_ = &m;
    keys_.schedule(m);
    if (o_.until_ns)
      m.clock.schedule(*o_.until_ns, [this](machine::ns_t) {
        until_reached_ = true;
        m_->forceStop("the until time was reached");
      });
    wall_base_ms_ = last_yield_ms_ = last_clock_ms_ = emscripten_get_now();
    ns_base_ = 0;
  }

  // --- HostLink ---
  void frame(const machine::Frame& f) override {
    ++frames_;
    if (o_.hashes) {
      char line[80];
      std::snprintf(line, sizeof line, "%llu %.6f %016llx\n", (unsigned long long)f.index, double(f.time_ns) / 1e9,
                    (unsigned long long)frameHash(f));
      hashes_ += line;
    }
    if (!o_.paced) {
      last_ = f;
      have_last_ = true;
      return;
    }
    // A picture the page already shows is not sent again; one held back
    // (the page has not drawn the last one yet) goes later, the newest then.
    if (!have_last_ || !machine::samePicture(f, last_)) {
      last_ = f;
      have_last_ = true;
      picture_pending_ = true;
    }
  }

  void sync(machine::ns_t now) override {
    if (!o_.paced) return;
    takeKeys();
    if (picture_pending_ && pcweb_js_take_picture_credit()) {
      postPicture(last_);
      picture_pending_ = false;
    }
    sink_.flush();
    pace(now);
  }

  void waitingForKey() override {
    if (o_.paced) return;
    if (keys_.pending() == 0 && !o_.until_ns) {
      key_starved_ = true;
      m_->forceStop("the program waits for a key and the key script has none left");
    }
  }

  // The page offers the sound kit no audio device of its own (HostLink's
  // default): its set-up screen lists the kit's own devices.
  machine::AudioSink* audioSink() override { return o_.paced || o_.samples ? &sink_ : nullptr; }

  // --- after the run ---
  void finish() {
    sink_.flush();
    if (have_last_) postPicture(last_);
  }
  bool untilReached() const { return until_reached_; }
  bool keyStarved() const { return key_starved_; }
  uint64_t frames() const { return frames_; }
  const std::string& hashes() const { return hashes_; }
  std::string samplesJson() const { return sink_.json(); }

 private:
  // The page's keys reach the keyboard between frames. A key let go is
  // held at least kMinHoldNs of virtual time: a press and its release that
  // come in the same turn (a quick tap, or a script's) would otherwise fall
  // on one instant, and a program that looks at what is held down (Esc held
  // ends every scene) would never see it.
  static constexpr machine::ns_t kMinHoldNs = 40'000'000;
  void takeKeys() {
    char code[40];
    for (int down; (down = pcweb_js_next_key(code, sizeof code)) >= 0;) {
      const PcKey k = pcKeyForCode(code);
      if (!k.scan) continue;
      const int key = k.scan | (k.extended ? 0x80 : 0);
      const machine::ns_t now = m_->clock.now_ns();
      if (down) {
        pressed_at_[key] = now;
        ++presses_[key];
        m_->keyboard.press(k.scan, k.extended);
      } else if (now < pressed_at_[key] + kMinHoldNs) {
        // Let go later, unless the key is pressed again by then.
        m_->clock.schedule(pressed_at_[key] + kMinHoldNs, [this, k, key, press = presses_[key]](machine::ns_t) {
          if (presses_[key] == press) m_->keyboard.release(k.scan, k.extended);
        });
      } else {
        m_->keyboard.release(k.scan, k.extended);
      }
    }
  }

  // Virtual time follows the page's clock: once a frame the machine sleeps
  // (and the browser runs) until the clock reaches the frame's virtual time.
  // A machine that fell more than 100 ms behind goes on from where it is,
  // and gives the browser a turn at least every 50 ms all the same.
  void pace(machine::ns_t now) {
    double wall = emscripten_get_now();
    const double target = wall_base_ms_ + double(now - ns_base_) / 1e6;
    if (target > wall) {
      emscripten_sleep(unsigned(target - wall));
      wall = emscripten_get_now();
      last_yield_ms_ = wall;
    } else {
      if (wall - target > 100) wall_base_ms_ = wall, ns_base_ = now;
      if (wall - last_yield_ms_ > 50) {
        emscripten_sleep(0);
        wall = last_yield_ms_ = emscripten_get_now();
      }
    }
    if (wall - last_clock_ms_ >= 100) {
      pcweb_js_clock(double(now) / 1e9, wall);
      last_clock_ms_ = wall;
    }
  }

  const PageOptions& o_;
  KeyScript keys_;  // the test mode's scripted keys, as the native hosts schedule them
  machine::Machine* m_ = nullptr;
  PageAudioSink sink_;
  machine::Frame last_;
  bool have_last_ = false, picture_pending_ = false;
  uint64_t frames_ = 0;
  std::string hashes_;
  bool until_reached_ = false, key_starved_ = false;
  double wall_base_ms_ = 0, last_yield_ms_ = 0, last_clock_ms_ = 0;
  machine::ns_t pressed_at_[256] = {};
  uint32_t presses_[256] = {};
  machine::ns_t ns_base_ = 0;
};

uint32_t localTimeOfDay() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return uint32_t(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

std::string g_result = "{}";

}  // namespace

}  // namespace host::web

using namespace host::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE int pcweb_run(int paced, const char* keys, const char* until, int want_hashes,
                                    int want_samples) {
  const host::Program& program = pageProgram();
  PageOptions o;
  o.paced = paced != 0;
  o.hashes = want_hashes != 0;
  o.samples = want_samples != 0;
  std::string error;
  if (o.paced && !emscripten_has_asyncify()) {
    g_result = "{\"code\":2,\"error\":\"this module runs unpaced only (NAME-unpaced.js)\"}";
    return 2;
  }
  // The key script and the end time as the host's --keys and --until, read
  // (and refused) the way the native hosts read them.
  std::vector<std::string> args = {program.name};
  if (keys && *keys) args.insert(args.end(), {"--keys", keys});
  if (until && *until) args.insert(args.end(), {"--until", until});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  host::HostOptions parsed;
  if (!host::parseOptions(int(argv.size()), argv.data(), parsed, error)) {
    g_result = "{\"code\":2,\"error\":" + jsonString(error) + "}";
    return 2;
  }
  o.keys = parsed.keys;
  o.until_ns = parsed.until_ns;

  PageHost page(o);
  machine::MachineConfig config;
  config.start_seconds = o.paced ? localTimeOfDay() : 12 * 3600;
  machine::Machine m(config, &page);
  page.attach(m);

  int code = 0;
  bool ended = false;
  try {
    code = runtime::runProgram(m, program.main);
    ended = true;
  } catch (const machine::HostStop& stop) {
    m.mixer.finish(m.clock.now_ns());
    if (page.keyStarved()) {
      code = 3;
      error = "stopped at " + std::to_string(m.seconds()) + " s: " + stop.reason;
    } else if (!page.untilReached()) {
      error = "stopped: " + stop.reason;
    }
  } catch (const machine::MachineFault& fault) {
    m.mixer.finish(m.clock.now_ns());
    code = 4;
    error = std::string("the virtual PC faulted at ") + std::to_string(m.seconds()) + " s: " + fault.what();
  }
  if (o.paced && ended) {
    // The page goes on showing the PC: one more frame, so that the screen
    // the program left (its closing lines) is the picture. The program is
    // gone, so no interrupt is taken.
    m.cli();
    try {
      m.spendSpan(machine::ns_t(20'000'000));
    } catch (...) {
      // What the screen shows after the run is not part of it.
    }
  }
  page.finish();

  const bool text_mode = m.vga.mode() == machine::VideoMode::Text80x25;
  char head[160];
  std::snprintf(head, sizeof head, "{\"program\":\"%s\",\"code\":%d,\"seconds\":%.6f,\"frames\":%llu,", program.name,
                code, m.seconds(), (unsigned long long)page.frames());
  g_result = std::string(head) + "\"hashes\":" + jsonString(page.hashes()) +
             ",\"text\":" + jsonString(host::textScreen(m, true)) +
             ",\"closing\":" + jsonString(ended && text_mode ? host::textScreen(m, false) : "") +
             ",\"samples\":" + page.samplesJson() + ",\"error\":" + jsonString(error) + "}";
  return code;
}

EMSCRIPTEN_KEEPALIVE const char* pcweb_result() { return g_result.c_str(); }

}  // extern "C"
