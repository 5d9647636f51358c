// The --record recorder: the run as a video file with its sound, both taken
// from virtual time, so that frame k of the video is machine frame k (shown
// from Vga::frameStartNs(k) on) and sample n of the sound is the mixer's
// sample n (virtual time n / rate_hz).
//
// Pictures go as raw RGB frames down a pipe into an ffmpeg process that
// encodes them as they come (H.264, lossless 4:4:4) at the display's exact
// rate of 25175000 / 359200 Hz. Every frame is drawn on one 720 x 400 canvas
// shown at 4:3: text frames as they are, mode 13h frames with each pixel
// 2.25 canvas pixels wide and 2 high. A frame index the machine skipped
// (none before the first retrace) repeats the picture before it; the canvas
// starts black. The sound is kept in a side file in the format the program
// opened; when the run is over, a second ffmpeg puts pictures and sound
// together (FLAC sound; AAC for .mp4 and .mov). Every
// file is written under a hidden name of its own beside FILE, and FILE
// appears only when it is complete: on any failure FILE is left as it was
// and the side files go. ffmpeg's messages are kept in memory, never shown
// on the terminal; a failure's one line ends with ffmpeg's first message.
//
// Used by hostMain: start() before the run, frame() for every machine frame,
// the AudioSink calls from the mixer, finish() after the run; the destructor
// of a recorder that did not finish removes what it wrote.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/audio.h"
#include "machine/vga.h"

namespace host {

class Recorder : public machine::AudioSink {
 public:
  static constexpr int kWidth = 720, kHeight = 400;

  explicit Recorder(std::string path);
  ~Recorder() override;

  // Starts the encoder; false with a one-line reason (no ffmpeg on the PATH
  // names the Debian package to install). Creates nothing under FILE's name.
  bool start(std::string& error);
  void frame(const machine::Frame& f);

  // AudioSink: the mixer's stream, kept as it comes (from any one thread).
  void open(const machine::AudioFormat& format) override;
  void write(const uint8_t* data, size_t bytes) override;
  void close() override;

  // Ends the pictures, waits for the encoder, writes the file and gives it
  // FILE's name; false with a one-line reason, FILE untouched.
  bool finish(std::string& error);

  uint64_t framesWritten() const { return frames_written_; }

  // The frame as the recording shows it: kWidth x kHeight RGB.
  static void drawCanvas(const machine::Frame& f, std::vector<uint8_t>& canvas);
  // Whether an ffmpeg program is on the PATH.
  static bool ffmpegFound();

 private:
  void writeCanvas();
  void removeFiles();

  std::string path_, target_, temp_path_, video_part_, audio_part_;
  pid_t encoder_ = -1;
  int pipe_fd_ = -1;
  int encoder_log_ = -1;  // ffmpeg's stderr, in memory
  int audio_fd_ = -1;     // the sound's side file, until the stream opens
  std::FILE* audio_ = nullptr;
  machine::AudioFormat format_;
  bool have_audio_ = false;
  bool encoder_stopped_ = false;
  bool committed_ = false;
  uint64_t frames_written_ = 0;
  std::vector<uint8_t> canvas_, rgb_;
  // The sound's own: the mixer may write it from its thread.
  std::string audio_error_;
};

}  // namespace host
