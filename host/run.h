// One run of a program: the machine built for it, the machine's HostLink
// joining the outputs, the key script (host/keyscript.h) and the front-end
// (host/frontend.h), and the run's end and exit code. Every host runs its
// program through this: the window, headless and the page.
//
// The machine: its speed from --speed, its time of day at power-on from
// --start-time, else the host's local time where the front-end keeps
// virtual time to the wall clock and 12:00:00 where it does not (headless,
// and the page's test mode).
//
// The orderly stop: a stop signal (host/signals.h, taken at the next sync)
// or a closed window asks the program to end through its own way out. The
// outputs keep the run up to that moment: the sound stream is rendered up
// to it and its listeners (the files, the sound device) hear no more, and
// no later frame reaches the outputs (RunOutputs::stopped); only the log
// follows the way out to its end. Then Esc is held down (every scene and
// screen of the programs ends on it) and the front-end passes no more keys
// on; a program that has not ended after the grace (kStopGrace after a
// signal, 1 s after the window closed; wall time) is stopped. --until
// stops the run at its moment of virtual time; a headless program that
// waits for a key the script has none left for is stopped there. Each
// stop is logged as {"event":"host-stop","reason":...}.
//
// The seek (--seek, where the front-end paces): the run goes as fast as
// headless, with nothing shown, heard or passed on from the front-end,
// until the seek time, or until the program waits for a key the script
// does not give; the front-end then goes on from that very moment, logged
// as {"event":"seek-end","frame":N,"why":...}.
//
// Exit codes: the program's own when it ends through DOS; 0 after --until
// or an orderly stop; 3 after a wait for a key no one gives; 4 when the
// virtual PC faulted (said in one line).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/frontend.h"
#include "host/host.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "host/run_outputs.h"
#include "host/wall_clock.h"
#include "machine/machine.h"

namespace host {

// Why these options cannot run the program ("" when they can), one line:
// a headless run of a program that shows until Esc (bbsad) needs an end,
// --until or an Esc in its script. Asked by every host once the command
// line is read, before anything is opened or made.
std::string refusal(const Program& program, const HostOptions& options);

class Run : public machine::HostLink, private RunControl {
 public:
  // Builds the machine with this run as its HostLink and hooks everything
  // up: the key script, then --until and --seek, then what the front-end
  // schedules; the outputs; the sound's listeners. The program's name heads
  // the lines the run says ("intro: stopped: ..."); the grace of a stop goes
  // by wall_clock. All of them must outlive the run.
  Run(const Program& program, const HostOptions& options, Frontend& frontend, RunOutputs& outputs,
      WallClock& wall_clock);
  ~Run() override;

  // Runs the program's main procedure to its end, or until the run is
  // stopped or the PC faults, ends the sound stream and lets the front-end
  // finish; returns the exit code. The outputs are still to be finished.
  int execute();
  // Whether the program ended through DOS (and its screen is its own last).
  bool ended() const { return ended_; }
  // The line the run said of its end, without the program's name ("" when
  // it said none): a stop, a key no one gives, a fault.
  const std::string& message() const { return message_; }
  machine::Machine& machine() { return *m_; }

  // --- HostLink: the machine calls these on its thread ---
  void frame(const machine::Frame& frame) override;
  bool watchesFrames() const override;
  void sync(machine::ns_t now_ns) override;
  void waitingForKey() override;
  void log(const std::string& fields) override;
  bool keepsLog() const override { return outputs_.keepsLog(); }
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
  bool seeking() const override { return seeking_; }

  void endSeek(const char* why);
  void say(const std::string& line);

  const Program& program_;
  const HostOptions& o_;
  Frontend& frontend_;
  RunOutputs& outputs_;
  WallClock& clock_;
  KeyScript keys_;
  TeeSink sinks_;
  std::unique_ptr<machine::Machine> m_;
  bool ended_ = false, until_reached_ = false, key_starved_ = false, stopping_ = false, seeking_ = false;
  int64_t stop_deadline_ns_ = 0;
  std::string stop_grace_;  // "0.4 s", for the message
  std::string message_;
};

}  // namespace host
