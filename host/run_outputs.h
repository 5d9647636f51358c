// What a run (host/run.h) feeds besides its front-end: the native hosts'
// files (host/outputs.h), the page's test results (host/web/page_host.cpp).
#pragma once
#include <string>
#include <vector>

#include "machine/audio.h"
#include "machine/vga.h"

namespace machine {
class Machine;
}

namespace host {

// Called on the machine's thread: attach() once the machine is built,
// before the program runs; frame() and log() as the machine calls its
// HostLink; soundSinks() once, before the machine is built; stopped() once
// where an orderly stop begins.
class RunOutputs {
 public:
  virtual void attach(machine::Machine& machine) {}
  // Every frame the machine shows, before the front-end sees it, until the
  // run is stopped.
  virtual void frame(const machine::Frame& frame) = 0;
  // Whether the next frame is wanted at all: where neither the outputs nor
  // the front-end want it, the machine does not copy its picture.
  virtual bool watchesFrames() const { return true; }
  // The run was stopped at at_ns (a stop signal, the window closed) and the
  // sound stream heard up to there: what the outputs hold of the run ends
  // at that moment, while the program goes its own way out; the log goes on
  // to its end.
  virtual void stopped(machine::ns_t at_ns) {}
  // Every event of the machine, the fields of one JSON object.
  virtual void log(const std::string& fields) = 0;
  // Whether log() keeps them anywhere (the machine skips them otherwise).
  virtual bool keepsLog() const { return true; }
  // What hears the sound stream beside the front-end's device.
  virtual std::vector<machine::AudioSink*> soundSinks() const = 0;

 protected:
  ~RunOutputs() = default;
};

}  // namespace host
