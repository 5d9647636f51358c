#include "host/sdl_audio.h"

#include "host/sdl_library.h"

#include <cstdio>
#include <vector>

namespace host {

bool SdlAudioSink::available(std::string& why) {
  static int ok = -1;
  static std::string reason;
  if (ok < 0) {
    if (!openSdl(reason)) {
      ok = 0;
    } else if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      reason = SDL_GetError();
      ok = 0;
    } else if (SDL_GetNumAudioDevices(0) == 0) {
      // Quirk: SDL counts -1 where its driver cannot list devices; such a
      // driver may still open its default one, so only a count of none is
      // taken at its word. Opening is not tried here: a driver without a
      // device (ALSA) writes its own lines to the terminal when asked to.
      reason = std::string("SDL's ") + SDL_GetCurrentAudioDriver() + " driver finds none";
      ok = 0;
    } else {
      ok = 1;
    }
  }
  why = reason;
  return ok == 1;
}

std::string SdlAudioSink::deviceName() { return "System audio output"; }

SdlAudioSink::~SdlAudioSink() { close(); }

void SdlAudioSink::open(const machine::AudioFormat& format) {
  std::string why;
  if (device_ || refused_ || !available(why)) return;
  format_ = format;
  SDL_AudioSpec want{}, have{};
  want.freq = int(format.rate_hz);
  want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  want.channels = format.channels;
  // The device's period: 1024 frames (21-23 ms at 48 or 44.1 kHz) wakes
  // SDL's audio thread half as often as 512 did, and stays within the
  // queue's lead (kLeadMs), which the machine tops up once a frame.
  want.samples = 1024;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device_) {
    refused_ = true;
    std::fprintf(stderr, "%s: the audio device does not open (%s); the sound goes nowhere\n", program_.c_str(),
                 SDL_GetError());
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void SdlAudioSink::write(const uint8_t* data, size_t bytes) {
  if (!device_ || dropping_) return;
  const double queued_ms = queuedMs();
  // A device playing slower than the wall clock: beyond kMaxQueuedMs the
  // stream is dropped, so the sound stays close to the picture.
  if (queued_ms > kMaxQueuedMs) return;
  if (queued_ms < 2) {
    // Starting, or a device that played faster than the wall clock and ran
    // dry: a short lead of silence first, so that the next writes (once a
    // frame) arrive before the device needs them.
    const size_t frame_bytes = size_t(format_.channels) * (format_.bits / 8);
    std::vector<uint8_t> silence(size_t(format_.rate_hz * kLeadMs / 1000) * frame_bytes,
                                 format_.bits == 8 ? 0x80 : 0x00);
    SDL_QueueAudio(device_, silence.data(), uint32_t(silence.size()));
  }
  SDL_QueueAudio(device_, data, uint32_t(bytes));
}

void SdlAudioSink::close() {
  if (!device_) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlAudioSink::setPaused(bool paused) {
  if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SdlAudioSink::clear() {
  if (device_) SDL_ClearQueuedAudio(device_);
}

double SdlAudioSink::queuedMs() const {
  if (!device_) return 0;
  double bytes_per_ms = format_.rate_hz * format_.channels * (format_.bits / 8) / 1000.0;
  return SDL_GetQueuedAudioSize(device_) / bytes_per_ms;
}

}  // namespace host
