// The mixer: one output stream from every sound source of the machine.
//
// The machine calls advanceTo() as virtual time passes (once a display frame,
// and before a source changes what it plays); the mixer then asks each
// source for the frames of the span since the last call, sums them, converts
// them to the device's format and hands them to the host's sink. Sample n of
// the stream belongs to virtual time n / rate_hz, counted from power-on: the
// sink is given silence for the time before the device was opened.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/audio.h"
#include "machine/clock.h"

namespace machine {

class Mixer {
 public:
  // The device is opened by the sound kit (its chosen rate and mode) or, when
  // a source sounds first, with the machine's default format. The first open
  // of a run fixes the stream's format; later opens keep it.
  void open(const AudioFormat& format, AudioSink* sink, ns_t now_ns);
  // The device is closed: from now on the stream carries silence.
  void close(ns_t now_ns);
  bool isOpen() const { return open_; }
  bool started() const { return started_; }
  const AudioFormat& format() const { return format_; }

  void addSource(AudioSource* source);
  void removeSource(AudioSource* source);

  void advanceTo(ns_t now_ns);
  // Ends the stream at now (the program has ended).
  void finish(ns_t now_ns);

  uint64_t framesWritten() const { return frames_done_; }

 private:
  void emit(size_t frames, bool silent, ns_t end_ns);

  AudioFormat format_;
  AudioSink* sink_ = nullptr;
  bool open_ = false;
  bool started_ = false;
  uint64_t frames_done_ = 0;
  std::vector<AudioSource*> sources_;
  std::vector<int32_t> mix_;
  std::vector<uint8_t> bytes_;
};

}  // namespace machine
