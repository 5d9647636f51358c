// The mixer: one output stream from every sound source of the machine.
//
// The machine calls advanceTo() as virtual time passes (once a display frame,
// and before a source changes what it plays); the mixer then asks each
// source for the frames of the span since the last call, sums them, converts
// them to the device's format and hands them to the host's sink. Sample n of
// the stream belongs to virtual time n / rate_hz, counted from power-on: the
// sink is given silence for the time before the device was opened.
//
// In the background (a host whose sinks take writes from any thread, such
// as a file) the spans are rendered on a thread of the mixer's own, in the
// same order and of the same sizes as they would be on the machine's thread,
// so the stream is the same to the sample; the machine's thread waits for it
// only where the set of sources or the device changes, and when it has run
// kMaxLagMs of sound ahead, so that what is left to render when the run ends
// early (drain(), finish()) takes a moment, never the minutes a slow source
// could fall behind by. There the sink is written in pieces of about 64 KiB
// (and whatever is left whenever the thread has nothing more to do, when
// the stream ends and when the thread stops), not a span at a time. A
// source whose state the machine's thread changes keeps those changes on a
// timeline of its own that its spans work through (the OPL2).
//
// A stream opened without a sink is heard by nobody: nothing is rendered,
// and the sources are told of each span they skip.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/audio.h"
#include "machine/clock.h"

namespace machine {

class Mixer {
 public:
  Mixer() = default;
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // The device is opened by the sound kit (its chosen rate and mode) or, when
  // a source sounds first, with the machine's default format. The first open
  // of a run fixes the stream's format and sink; later opens keep them.
  void open(const AudioFormat& format, AudioSink* sink, ns_t now_ns);
  // The device is closed: from now on the stream carries silence.
  void close(ns_t now_ns);
  bool isOpen() const { return open_; }
  bool started() const { return started_; }
  // Whether anybody hears the stream (it was opened with a sink).
  bool heard() const { return started_ && sink_ != nullptr; }
  const AudioFormat& format() const { return format_; }

  void addSource(AudioSource* source);
  void removeSource(AudioSource* source);

  void advanceTo(ns_t now_ns);
  // Ends the stream at now (the program has ended); the sink is closed.
  void finish(ns_t now_ns);

  // Called by the host before the run: render on the mixer's own thread.
  // Off again (after everything asked is done) with false.
  void setBackground(bool on);
  bool background() const { return background_; }
  // Waits until everything asked of the mixing thread is done; what went
  // wrong there is thrown here.
  void drain();

 private:
  struct Job {
    uint64_t target_frame;  // render up to this frame
  };
  // The mixing thread is woken for this many jobs, or a quarter of the lag
  // that makes the machine's thread wait; the machine's thread waits when
  // kMaxLagMs of sound are asked and not rendered, until half are.
  static constexpr size_t kBatchJobs = 32;
  static constexpr uint64_t kMaxLagMs = 500;

  uint64_t frameAt(ns_t now_ns) const;
  void renderTo(uint64_t target_frame);
  void emit(size_t frames, bool silent, ns_t end_ns);
  // bytes_ to the sink, or to pending_ in background (see mixer.cpp).
  void deliver();
  void flushPending();
  void push(Job job);
  void work();

  AudioFormat format_;
  AudioSink* sink_ = nullptr;
  bool open_ = false;
  bool started_ = false;
  uint64_t frames_done_ = 0;
  uint64_t frames_asked_ = 0;  // the machine's thread: the last target handed on
  std::vector<AudioSource*> sources_;
  std::vector<int32_t> mix_;
  std::vector<uint8_t> bytes_;
  static constexpr size_t kPendingBytes = 64 * 1024;
  std::vector<uint8_t> pending_;  // rendered in background, not yet written

  bool background_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable work_ready_, work_done_;
  std::deque<Job> jobs_;
  uint64_t rendered_frame_ = 0;  // frames_done_ as the machine's thread may read it (under mutex_)
  // While the machine's thread waits in push(): the rendered frame at which
  // it may go on (under mutex_; none while it does not wait).
  uint64_t resume_at_frame_ = UINT64_MAX;
  bool busy_ = false, quit_ = false;
  std::exception_ptr failure_;
};

}  // namespace machine
