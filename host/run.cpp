#include "host/run.h"

#include <chrono>
#include <cstdio>

#include "host/signals.h"
#include "runtime/loader.h"

namespace host {

Run::Run(const char* program, const HostOptions& options, Frontend& frontend, Outputs& outputs,
         WallClock& wall_clock)
    : program_(program), o_(options), frontend_(frontend), outputs_(outputs), clock_(wall_clock), keys_(options.keys) {
  if (machine::AudioSink* device = frontend.audioDevice()) sinks_.add(device);
  for (machine::AudioSink* sink : outputs.soundSinks()) sinks_.add(sink);
}

void Run::attach(machine::Machine& m) {
  m_ = &m;
  keys_.schedule(m);
  if (o_.until_ns)
    m.clock.schedule(*o_.until_ns, [this](machine::ns_t) {
      until_reached_ = true;
      m_->forceStop("the --until time was reached");
    });
  frontend_.attach(m, *this);
  outputs_.attach(m);
  // Unpaced, the sound goes only to files: it is mixed on a thread of its
  // own, beside the machine (the same samples, sooner).
  if (!frontend_.paces() && audioSink()) m.mixer.setBackground(true);
}

int Run::execute(void (*main)()) {
  machine::Machine& m = *m_;
  try {
    const int code = runtime::runProgram(m, main);
    ended_ = true;
    return code;
  } catch (const machine::HostStop& stop) {
    m.finishSound();
    m.log("\"event\":\"host-stop\",\"reason\":\"" + stop.reason + "\"");
    if (key_starved_) {
      std::fprintf(stderr, "%s: stopped at %.2f s: %s\n", program_, m.seconds(), stop.reason.c_str());
      return 3;
    }
    if (!until_reached_) std::fprintf(stderr, "%s: stopped: %s\n", program_, stop.reason.c_str());
    return 0;
  } catch (const machine::MachineFault& fault) {
    m.finishSound();
    std::fprintf(stderr, "%s: the virtual PC faulted at %.3f s: %s\n", program_, m.seconds(), fault.what());
    return 4;
  }
}

void Run::frame(const machine::Frame& f) {
  outputs_.frame(f);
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
  const int left = keys_.pending();
  if (frontend_.waitingForKey(left) || stopping_) return;
  if (left == 0 && !o_.until_ns) {
    key_starved_ = true;
    m_->forceStop("the program waits for a key and the --keys script has none left");
  }
}

void Run::log(const std::string& fields) { outputs_.log(fields); }

machine::AudioSink* Run::audioSink() {
  if (sinks_.size() > 1) return &sinks_;
  return sinks_.only();
}

void Run::stop(const std::string& reason, int64_t grace_ns) {
  if (stopping_) return;
  stopping_ = true;
  stop_deadline_ns_ = clock_.nowNs() + grace_ns;
  char within[32];
  std::snprintf(within, sizeof within, "%.1f s", double(grace_ns) / 1e9);
  stop_grace_ = within;
  m_->requestStop(reason);
  // Every scene and screen of the programs ends on Esc: hold it down.
  m_->keyboard.press(0x01, false);
  frontend_.stopping();
}

bool Run::stopAsked() const { return stopping_ || stopSignalPending(); }

}  // namespace host
