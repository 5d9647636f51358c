#include "machine/mixer.h"

#include <algorithm>

namespace machine {

void Mixer::open(const AudioFormat& format, AudioSink* sink, ns_t now_ns) {
  if (!started_) {
    format_ = format;
    sink_ = sink;
    started_ = true;
    frames_done_ = 0;
    if (sink_) sink_->open(format_);
    // Silence from power-on to now keeps the stream on the virtual timeline.
    open_ = false;
    advanceTo(now_ns);
  } else {
    advanceTo(now_ns);
  }
  open_ = true;
}

void Mixer::close(ns_t now_ns) {
  advanceTo(now_ns);
  open_ = false;
}

void Mixer::addSource(AudioSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void Mixer::removeSource(AudioSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void Mixer::advanceTo(ns_t now_ns) {
  if (!started_) return;
  uint64_t target = uint64_t((unsigned __int128)now_ns * format_.rate_hz / kNsPerSecond);
  // Render in slices of at most 1/50 s so that buffers stay small.
  const uint64_t slice = std::max<uint64_t>(1, format_.rate_hz / 50);
  while (frames_done_ < target) {
    size_t n = size_t(std::min<uint64_t>(slice, target - frames_done_));
    ns_t end_ns = ns_t((unsigned __int128)(frames_done_ + n) * kNsPerSecond / format_.rate_hz);
    emit(n, !open_, end_ns);
  }
}

void Mixer::emit(size_t frames, bool silent, ns_t end_ns) {
  mix_.assign(frames * 2, 0);
  if (!silent)
    for (AudioSource* s : sources_) s->mixSpan(mix_.data(), frames, format_.rate_hz, end_ns);
  frames_done_ += frames;
  if (!sink_) return;
  const size_t samples = frames * format_.channels;
  const size_t bytes_per = format_.bits == 8 ? 1 : 2;
  bytes_.resize(samples * bytes_per);
  for (size_t i = 0; i < frames; ++i) {
    int32_t l = mix_[i * 2], r = mix_[i * 2 + 1];
    int32_t v[2] = {l, r};
    if (format_.channels == 1) v[0] = (l + r) / 2;
    for (int c = 0; c < format_.channels; ++c) {
      int32_t s = std::clamp(v[c], -32768, 32767);
      size_t at = (i * format_.channels + c) * bytes_per;
      if (bytes_per == 1) {
        bytes_[at] = uint8_t((s >> 8) + 128);
      } else {
        bytes_[at] = uint8_t(s);
        bytes_[at + 1] = uint8_t(uint16_t(s) >> 8);
      }
    }
  }
  sink_->write(bytes_.data(), bytes_.size());
}

void Mixer::finish(ns_t now_ns) {
  advanceTo(now_ns);
  if (sink_) sink_->close();
  sink_ = nullptr;
}

}  // namespace machine
