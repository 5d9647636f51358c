// Every output of a run, in one place: --log, --frame-hashes, --shot, --wav,
// --record, --opl and --text. Each is made before the run (a missing or
// unwritable folder fails there, before any time is spent), fed as the run
// goes (frames, log events, the sound, the OPL2's writes), and finished and
// given its name after the run, complete or not at all (host/output_file.h).
// The writers are in files of their own: host/frame_hash_file.h, host/png.h,
// host/wav.h, host/record.h, host/dro.h, host/text_screen.h.
//
// Outputs observe: none of them changes what the machine or the program
// does. Made by hostMain; fed by the run (host/run.h), which is the
// machine's HostLink.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/run_outputs.h"
#include "machine/audio.h"
#include "machine/vga.h"

namespace machine {
class Machine;
}

namespace host {

struct Program;
class DroCapture;
class FrameHashFile;

// Why the outputs asked for cannot be made ("" when they can), one line: an
// empty file name, a --record name whose extension is no container the
// recorder writes, two outputs that are one file, or an output that is one
// of the files the run reads (the program's own files in the DOS current
// folder, its data file wherever DOS finds it, the program itself): the
// same file (its device and inode), or the same path once links and dots
// are resolved. Devices and pipes, written in place and never replaced, may
// be shared. Asked by hostMain once the command line is read and the DOS
// folders chosen (options.dos), before anything is opened or made: a wrong
// command line.
std::string outputRefusal(const Program& program, const HostOptions& options);
class OutputFile;
class Recorder;
class WavSink;

class Outputs : public RunOutputs {
 public:
  explicit Outputs(const HostOptions& options);
  ~Outputs();  // what was not finished leaves nothing under its name
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Before the run: makes every file asked for (--opl, --text, --log,
  // --frame-hashes, --wav, the shots, --record, in that order). False with
  // the first one's reason, one line.
  bool open(std::string& error);
  // Once the machine is built, before the program runs: --opl hears the
  // OPL2's register writes.
  void attach(machine::Machine& machine) override;
  // Every frame the machine shows: its hash, the shots it is the frame of,
  // the recording.
  void frame(const machine::Frame& frame) override;
  // While a hash file, a recording or a shot still to take wants frames.
  bool watchesFrames() const override { return !stopped_ns_ && (hashes_ || recorder_ || !pending_shots_.empty()); }
  // Every event of the machine, the fields of one JSON object.
  void log(const std::string& fields) override;
  // While --log's file takes them.
  bool keepsLog() const override;
  // The outputs that hear the sound stream (--wav, --record), for the run's
  // audio sink; none when neither is asked for.
  std::vector<machine::AudioSink*> soundSinks() const override;
  // An orderly stop at at_ns: the outputs take no more frames and OPL2
  // writes; the run they hold ends there.
  void stopped(machine::ns_t at_ns) override;
  // After the run, whose end is the machine's present time (or the moment
  // it was stopped at): every output is finished and gets its name; a shot
  // at a moment the run did not reach is a failure. False with the first
  // failure's reason, one line.
  bool finish(machine::Machine& machine, std::string& error);

 private:
  struct PendingShot;
  void takeShotsBefore(machine::ns_t next_frame_ns);
  void saveShot(PendingShot& shot);

  const HostOptions& o_;
  std::unique_ptr<DroCapture> opl_;
  std::unique_ptr<OutputFile> text_;
  std::unique_ptr<OutputFile> log_;
  std::unique_ptr<FrameHashFile> hashes_;
  std::unique_ptr<WavSink> wav_;
  std::unique_ptr<Recorder> recorder_;
  std::vector<PendingShot> pending_shots_;                // in time order
  std::vector<std::unique_ptr<OutputFile>> taken_shots_;  // written, named after the run
  // The newest frame, while shots wait for theirs.
  machine::Frame last_frame_;
  bool have_frame_ = false;
  std::optional<machine::ns_t> stopped_ns_;
};

}  // namespace host
