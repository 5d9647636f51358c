// One run of a program on the machine: the machine's HostLink, joining the
// outputs (host/outputs.h), the key script (host/keyscript.h) and the
// front-end (host/frontend.h), and the run's end and exit code.
//
// The orderly stop: a stop signal (host/signals.h, taken at the next sync)
// or a closed window asks the program to end through its own way out: Esc
// is held down (every scene and screen of the programs ends on it), the
// front-end passes no more keys on and the sound device hears no more; a
// program that has not ended after the grace (kStopGrace after a signal,
// 1 s after the window closed; wall time) is stopped. --until stops the run
// at its moment of virtual time; a headless program that waits for a key
// the script has none left for is stopped there. Each stop is logged as
// {"event":"host-stop","reason":...}.
//
// Exit codes: the program's own when it ends through DOS; 0 after --until
// or an orderly stop; 3 after a wait for a key no one gives; 4 when the
// virtual PC faulted (said in one line).
#pragma once
#include <cstdint>
#include <string>

#include "host/frontend.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "host/outputs.h"
#include "host/wall_clock.h"
#include "machine/machine.h"

namespace host {

class Run : public machine::HostLink, private RunControl {
 public:
  // program names the messages ("intro: stopped: ..."); the grace of a stop
  // goes by wall_clock.
  Run(const char* program, const HostOptions& options, Frontend& frontend, Outputs& outputs,
      WallClock& wall_clock);

  // Called by hostMain once the machine is built with this run as its
  // HostLink: schedules the key script, then --until, then what the
  // front-end schedules; hooks up the outputs.
  void attach(machine::Machine& machine);
  // Runs the program's main procedure to its end, or until the run is
  // stopped or the PC faults, and returns the exit code. The outputs are
  // still to be finished.
  int execute(void (*main)());
  // Whether the program ended through DOS (and its screen is its own last).
  bool ended() const { return ended_; }

  // --- HostLink: the machine calls these on its thread ---
  void frame(const machine::Frame& frame) override;
  void sync(machine::ns_t now_ns) override;
  void waitingForKey() override;
  void log(const std::string& fields) override;
  machine::AudioSink* audioSink() override;

 private:
  // Sends the stream to several sinks (the front-end's device, --wav,
  // --record).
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

  // --- RunControl ---
  void stop(const std::string& reason, int64_t grace_ns) override;
  bool stopAsked() const override;

  const char* program_;
  const HostOptions& o_;
  Frontend& frontend_;
  Outputs& outputs_;
  WallClock& clock_;
  KeyScript keys_;
  TeeSink sinks_;
  machine::Machine* m_ = nullptr;
  bool ended_ = false, until_reached_ = false, key_starved_ = false, stopping_ = false;
  int64_t stop_deadline_ns_ = 0;
  std::string stop_grace_;  // "0.4 s", for the message
};

}  // namespace host
