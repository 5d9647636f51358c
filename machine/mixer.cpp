#include "machine/mixer.h"

#include <algorithm>
#include <utility>

namespace machine {

Mixer::~Mixer() {
  try {
    setBackground(false);
  } catch (...) {
    // The run is over; what failed in its sound was reported by finish().
  }
}

uint64_t Mixer::frameAt(ns_t now_ns) const {
  return uint64_t((unsigned __int128)now_ns * format_.rate_hz / kNsPerSecond);
}

void Mixer::open(const AudioFormat& format, AudioSink* sink, ns_t now_ns) {
  drain();
  if (!started_) {
    format_ = format;
    sink_ = sink;
    started_ = true;
    frames_done_ = frames_asked_ = 0;
    if (sink_) sink_->open(format_);
    // Silence from power-on to now keeps the stream on the virtual timeline.
    open_ = false;
  }
  renderTo(frames_asked_ = std::max(frames_asked_, frameAt(now_ns)));
  open_ = true;
}

void Mixer::close(ns_t now_ns) {
  if (!started_) return;
  drain();
  renderTo(frames_asked_ = std::max(frames_asked_, frameAt(now_ns)));
  open_ = false;
}

void Mixer::addSource(AudioSource* source) {
  drain();
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void Mixer::removeSource(AudioSource* source) {
  drain();
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void Mixer::advanceTo(ns_t now_ns) {
  if (!started_) return;
  const uint64_t target = frameAt(now_ns);
  if (target <= frames_asked_) return;
  frames_asked_ = target;
  if (background_) push(Job{target});
  else renderTo(target);
}

void Mixer::renderTo(uint64_t target) {
  // Render in slices of at most 1/50 s so that buffers stay small.
  const uint64_t slice = std::max<uint64_t>(1, format_.rate_hz / 50);
  while (frames_done_ < target) {
    size_t n = size_t(std::min<uint64_t>(slice, target - frames_done_));
    ns_t end_ns = ns_t((unsigned __int128)(frames_done_ + n) * kNsPerSecond / format_.rate_hz);
    emit(n, !open_, end_ns);
  }
  std::lock_guard lock(mutex_);
  rendered_frame_ = frames_done_;
}

void Mixer::emit(size_t frames, bool silent, ns_t end_ns) {
  frames_done_ += frames;
  if (!sink_ || silent) {
    for (AudioSource* s : sources_) s->skipSpan(frames, format_.rate_hz, end_ns);
    if (!sink_) return;  // nobody listens
  }
  mix_.assign(frames * 2, 0);
  if (!silent)
    for (AudioSource* s : sources_) s->mixSpan(mix_.data(), frames, format_.rate_hz, end_ns);
  const size_t samples = frames * format_.channels;
  const size_t bytes_per = format_.bits == 8 ? 1 : 2;
  bytes_.resize(samples * bytes_per);
  if (format_.channels == 2 && bytes_per == 2) {
    // The common format, 16-bit stereo: each sample as the loop below
    // converts it, in one loop the compiler can widen (through pointers of
    // its own: a byte store through the vector could change the vector).
    const int32_t* in = mix_.data();
    uint8_t* out = bytes_.data();
    for (size_t i = 0; i < samples; ++i) {
      const int32_t s = std::clamp(in[i], -32768, 32767);
      out[2 * i] = uint8_t(s);
      out[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
    }
    deliver();
    return;
  }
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
  deliver();
}

void Mixer::deliver() {
  if (!background_) {
    sink_->write(bytes_.data(), bytes_.size());
    return;
  }
  // A sink that takes writes from any thread (a file) is given the stream
  // in pieces of about kPendingBytes rather than a span at a time: the same
  // bytes in the same order, in a twentieth of the writes.
  pending_.insert(pending_.end(), bytes_.begin(), bytes_.end());
  if (pending_.size() >= kPendingBytes) flushPending();
}

void Mixer::flushPending() {
  if (pending_.empty()) return;
  if (sink_) sink_->write(pending_.data(), pending_.size());
  pending_.clear();
}

void Mixer::finish(ns_t now_ns) {
  if (started_) {
    drain();
    renderTo(frames_asked_ = std::max(frames_asked_, frameAt(now_ns)));
  }
  flushPending();
  if (sink_) sink_->close();
  sink_ = nullptr;
}

// --- the mixing thread ---

void Mixer::setBackground(bool on) {
  if (on == background_) return;
  if (on) {
    quit_ = false;
    background_ = true;
    thread_ = std::thread([this] { work(); });
    return;
  }
  work_ready_.notify_one();
  {
    std::unique_lock lock(mutex_);
    work_done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
    quit_ = true;
  }
  work_ready_.notify_one();
  thread_.join();
  background_ = false;
  flushPending();  // what the machine's thread rendered last, in background
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Mixer::push(Job job) {
  const uint64_t max_lag = std::max<uint64_t>(1, uint64_t(format_.rate_hz) * kMaxLagMs / 1000);
  {
    std::unique_lock lock(mutex_);
    // Far ahead of the mixing thread: wait until it has caught up halfway.
    if (job.target_frame - rendered_frame_ > max_lag) {
      resume_at_frame_ = job.target_frame - max_lag / 2;
      work_ready_.notify_one();
      work_done_.wait(lock, [&] { return rendered_frame_ >= resume_at_frame_ || (jobs_.empty() && !busy_); });
      resume_at_frame_ = UINT64_MAX;
    }
    jobs_.push_back(job);
    // The mixing thread is woken for a batch (or by drain()), not for every
    // span: a wake-up costs more than a span of silence does.
    if (jobs_.size() < kBatchJobs && job.target_frame - rendered_frame_ < max_lag / 4) return;
  }
  work_ready_.notify_one();
}

void Mixer::drain() {
  if (!background_) return;
  work_ready_.notify_one();
  std::unique_lock lock(mutex_);
  work_done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Mixer::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // quit, with nothing left to do
    Job job = jobs_.front();
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      renderTo(job.target_frame);
      // Nothing more asked for now: what is pending goes to the sink
      // before drain() or the end of the thread can see the queue idle.
      lock.lock();
      const bool idle = jobs_.empty();
      lock.unlock();
      if (idle) flushPending();
    } catch (...) {
      lock.lock();
      if (!failure_) failure_ = std::current_exception();
      lock.unlock();
    }
    lock.lock();
    busy_ = false;
    // For drain() once the queue is empty, and for the machine's thread once
    // the lag has halved; not after every job: on one core each wake-up of a
    // thread that only goes back to sleep costs two switches, and a run has
    // tens of thousands of jobs.
    if (jobs_.empty() || rendered_frame_ >= resume_at_frame_) work_done_.notify_all();
  }
}

}  // namespace machine
