// The seam between a run and what shows it. The run (host/run.h) is the
// machine's HostLink: it feeds the outputs, keeps the key script, decides
// every stop, the seek and the exit code, and hands the rest to a front-end
// through this interface. Three front-ends are built on it: headless
// (host/headless.h), the window in real time (host/realtime.h) and the web
// page (host/web/page_host.cpp). They pace, show, listen and pump keys, and
// decide nothing else.
//
// The run calls a front-end on the machine's thread only: attach() once
// before the program runs; frame(), sync() and waitingForKey() as the
// machine calls its HostLink; seekEnded() once where a seek ends;
// stopping() once, when an orderly stop begins; finish() once after the
// run.
#pragma once
#include <cstdint>
#include <string>

#include "machine/audio.h"
#include "machine/clock.h"
#include "machine/vga.h"

namespace machine {
class Machine;
}

namespace host {

// What a front-end may ask of the run it shows.
class RunControl {
 public:
  // Ends the program through its own way out (Esc held down), and stops the
  // run if the program has not ended grace_ns of wall time later. Called
  // when the window is closed; a second call changes nothing.
  virtual void stop(const std::string& reason, int64_t grace_ns) = 0;
  // Whether the stop has begun, or a stop signal waits to be taken at the
  // next sync: a paused front-end stops waiting then.
  virtual bool stopAsked() const = 0;
  // Whether a --seek is still on its way: nothing is shown, heard or passed
  // on from the front-end, and virtual time is not kept to the wall clock.
  virtual bool seeking() const = 0;

 protected:
  ~RunControl() = default;
};

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Once the machine is built, after the run has scheduled the key script
  // and --until: what the front-end schedules comes after those.
  virtual void attach(machine::Machine& machine, RunControl& run) {}
  // Every frame the machine shows (at the start of each retrace), after the
  // outputs have taken it; while seeking too (the seek's end shows the
  // newest).
  virtual void frame(const machine::Frame& frame) {}
  virtual bool watchesFrames() const { return true; }  // see RunOutputs::watchesFrames
  // At every sync of the machine (about once a display frame of virtual
  // time, and while it idles), after the run has looked for a stop signal
  // and before it looks at the stop's grace: where a front-end passes its
  // keys to the keyboard and keeps virtual time to the wall clock.
  virtual void sync(machine::ns_t now_ns) {}
  // The program waits for a key (the BIOS has none), and keys_left events
  // of the key script are still to come. Returns whether a key may still
  // come from the front-end (a person at the window); with false, a wait
  // the script has no key left for ends the run (exit code 3).
  virtual bool waitingForKey(int keys_left) = 0;
  // The seek reached its end at now_ns: from here on the front-end shows,
  // plays, passes its keys on and keeps virtual time to the wall clock.
  virtual void seekEnded(machine::ns_t now_ns) {}
  // The orderly stop began: no keys of the front-end reach the PC from now
  // on, and the sound device hears no more.
  virtual void stopping() {}
  // The device the front-end plays the run's sound on (nullptr: none).
  // Asked once, before the run; the outputs hear the same stream.
  virtual machine::AudioSink* audioDevice() { return nullptr; }
  // Whether virtual time is kept to the wall clock (and the time of day
  // starts from the host's own; a --seek is a paced front-end's).
  virtual bool paces() const = 0;
  // Whether sound that goes only to the outputs may be mixed beside the
  // machine, on a thread of its own (headless, where the host has threads).
  virtual bool mixInBackground() const { return false; }
  // After the run, its sound stream ended, before the outputs get their
  // names: the device closes. ended: the program ended through DOS.
  virtual void finish(machine::Machine& machine, bool ended) {}
};

}  // namespace host
