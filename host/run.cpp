/*
 * Builds a machine wired to its key script, sound sinks, outputs and front-end, runs one program
 * on it and turns the way it ended into an exit code. While execute() runs, the machine calls back
 * through the HostLink methods: frames and log lines are passed on, and sync() and waitingForKey()
 * are where a stop can begin. The flags set on the way (until_reached_, key_starved_, stopping_)
 * let execute() tell one host stop from another.
 */
#include "host/run.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "host/signals.h"
#include "runtime/loader.h"

namespace host {

namespace {

constexpr uint8_t kEscScan = 0x01;
constexpr uint32_t kHeadlessStartSeconds = 12 * 3600;

uint32_t localTimeOfDay() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return uint32_t(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

// A start time given in the options wins, even 0 (midnight), because the test is whether one was
// given and not its value.
machine::MachineConfig configFor(const HostOptions& o, const Frontend& frontend) {
  machine::MachineConfig config;
  config.speed_factor = o.speed;
  config.start_seconds = o.start_seconds ? *o.start_seconds : frontend.paces() ? localTimeOfDay() : kHeadlessStartSeconds;
  config.dos = o.dos;
  return config;
}

}  // namespace

std::string refusal(const Program& program, const HostOptions& o) {
  if (!o.headless || !program.until_esc || o.until_ns) return "";
  // Only a plain Esc that goes down counts as an end: a release, or the same scan code marked
  // extended, does not.
  for (const KeyEvent& e : o.keys)
    if (e.scan == kEscScan && !e.extended && e.kind != KeyEvent::kRelease) return "";
  return std::string("a headless run of ") + program.name +
         " needs an end: --until SECONDS, or Esc in --keys (like --keys 20:esc); it shows until Esc";
}

Run::Run(const Program& program, const HostOptions& options, Frontend& frontend, RunOutputs& outputs,
         WallClock& wall_clock)
    : program_(program), o_(options), frontend_(frontend), outputs_(outputs), clock_(wall_clock), keys_(options.keys) {
  // The sinks are gathered before the machine is made, since it gets this run as its HostLink and
  // audioSink() must answer in full from the first call.
  if (machine::AudioSink* device = frontend.audioDevice()) sinks_.add(device);
  for (machine::AudioSink* sink : outputs.soundSinks()) sinks_.add(sink);
  m_ = std::make_unique<machine::Machine>(configFor(o_, frontend_), this);
  machine::Machine& m = *m_;
  keys_.schedule(m);
  if (o_.until_ns)
    m.clock.schedule(*o_.until_ns, [this](machine::ns_t) {
      // Set before the stop, so that execute() finds it and ends with code 0 and no message.
      until_reached_ = true;
      m_->forceStop("the --until time was reached");
    });
  if (o_.seek_ns && frontend_.paces()) {
    seeking_ = true;
    m.clock.schedule(*o_.seek_ns, [this](machine::ns_t) { endSeek("the seek time"); });
  }
  frontend_.attach(m, *this);
  outputs_.attach(m);
  // Where the front-end lets it, the sound that goes only to files is mixed
  // on a thread of its own, beside the machine (the same samples, sooner).
  if (frontend_.mixInBackground() && audioSink()) m.mixer.setBackground(true);
}

// Members go in reverse order of declaration, so the machine is destroyed before the sinks and the
// key script it was wired to.
Run::~Run() = default;

int Run::execute() {
  machine::Machine& m = *m_;
  int code = 0;
  try {
    code = runtime::runProgram(m, program_.main);
    ended_ = true;
  } catch (const machine::HostStop& stop) {
    m.finishSound();
    m.log("\"event\":\"host-stop\",\"reason\":" + machine::jsonString(stop.reason));
    if (key_starved_) {
      char at[32];
      std::snprintf(at, sizeof at, "%.2f", m.seconds());
      say(std::string("stopped at ") + at + " s: " + stop.reason);
      code = 3;
    } else if (!until_reached_) {
      say("stopped: " + stop.reason);
    }
  } catch (const machine::MachineFault& fault) {
    m.finishSound();
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", m.seconds());
    say(std::string("the virtual PC faulted at ") + at + " s: " + fault.what());
    code = 4;
  }
  frontend_.finish(m, ended_);
  return code;
}

bool Run::watchesFrames() const { return (!stopping_ && outputs_.watchesFrames()) || frontend_.watchesFrames(); }

void Run::frame(const machine::Frame& f) {
  if (!stopping_) outputs_.frame(f);
  frontend_.frame(f);
}

void Run::sync(machine::ns_t now) {
  if (int sig = takeStopSignal())
    stop(std::string("interrupted by ") + signalName(sig), std::chrono::nanoseconds(kStopGrace).count());
  frontend_.sync(now);
  if (stopping_ && clock_.nowNs() > stop_deadline_ns_)
    m_->forceStop("the program did not end within " + stop_grace_);
}

void Run::waitingForKey() {
  // The seek ends before the front-end is asked, so it answers as one that is no longer seeking.
  // With --until given, a wait without keys is left to run to that time.
  const int left = keys_.pending();
  if (seeking_ && left == 0) endSeek("a wait for a key the script does not give");
  if (frontend_.waitingForKey(left) || stopping_) return;
  if (left == 0 && !o_.until_ns) {
    key_starved_ = true;
    m_->forceStop("the program waits for a key and the --keys script has none left");
  }
}

void Run::log(const std::string& fields) { outputs_.log(fields); }

// A single sink is handed over directly, without the tee; with none the result is nullptr.
machine::AudioSink* Run::audioSink() {
  if (sinks_.size() > 1) return &sinks_;
  return sinks_.only();
}

// Only the first call counts: a later one neither moves the deadline nor changes the reason.
// stopping_ is set first, so frame() passes nothing more to the outputs.
void Run::stop(const std::string& reason, int64_t grace_ns) {
  if (stopping_) return;
  stopping_ = true;
  m_->requestStop(reason);
  // What the outputs hold ends here: the sound up to now, drained and
  // closed (what the mixer renders from here on nobody hears), and the
  // frames so far.
  m_->finishSound();
  outputs_.stopped(m_->clock.now_ns());
  // The program's grace starts once the outputs have let go of the run.
  stop_deadline_ns_ = clock_.nowNs() + grace_ns;
  char within[32];
  // A grace of 400000000 ns reads "0.4 s".
  std::snprintf(within, sizeof within, "%.1f s", double(grace_ns) / 1e9);
  stop_grace_ = within;
  // Every scene and screen of the programs ends on Esc: hold it down.
  m_->keyboard.press(kEscScan, false);
  frontend_.stopping();
}

bool Run::stopAsked() const { return stopping_ || stopSignalPending(); }

void Run::endSeek(const char* why) {
  if (!seeking_) return;
  // Cleared before the front-end is told, so seeking() is already false in seekEnded(). Whichever
  // of the seek time and the key wait comes second then does nothing.
  seeking_ = false;
  m_->log("\"event\":\"seek-end\",\"frame\":" + std::to_string(m_->vga.framesShown()) + ",\"why\":\"" + why + "\"");
  frontend_.seekEnded(m_->clock.now_ns());
}

void Run::say(const std::string& line) {
  message_ = line;
  std::fprintf(stderr, "%s: %s\n", program_.name, line.c_str());
}

}  // namespace host
