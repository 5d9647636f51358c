// The --record recorder: the run as a video file with its sound, both taken
// from virtual time, so that frame k of the video is machine frame k (shown
// from Vga::frameStartNs(k) on) and sample n of the sound is the mixer's
// sample n (virtual time n / rate_hz).
//
// Pictures go as raw frames down a pipe into an ffmpeg process that encodes
// them as they come at the display's exact rate of 25175000 / 359200 Hz. A
// frame index the machine skipped (none before the first retrace) repeats
// the picture before it; the picture starts black. The name of FILE picks
// one of two kinds of recording:
//
//   archive (.mkv; Outputs refuses other names): H.264 lossless 4:4:4 on a 720 x 400
//     canvas shown at 4:3; text frames as they are, mode 13h pixels 2.25
//     canvas pixels wide and 2 high; sound FLAC.
//   share (.mp4, .m4v, .mov): what common players and video sites decode:
//     H.264 High, 4:2:0, BT.709 limited range, on a 1280 x 800 canvas with
//     a 5:6 sample aspect (4:3 on the screen). Each mode 13h pixel is a 4 x 4
//     block, so no 2 x 2 chroma block straddles two pixels; a text pixel is
//     2 high and, in each 9-pixel character cell, 2 wide but for the last
//     two columns, which are 1 wide and share their chroma (the ninth column
//     is background or repeats the eighth). Sound AAC; the index comes
//     first, so that the file plays while it downloads.
//
// The sound is kept in a side file in the format the program opened; when
// the run is over, a second ffmpeg puts pictures and sound together. Every
// file is written under a hidden name of its own beside FILE, and FILE
// appears only when it is complete: on any failure FILE is left as it was
// and the side files go. ffmpeg's messages are kept in memory, never shown
// on the terminal; a failure's one line ends with ffmpeg's first message.
//
// Used by Outputs: start() before the run, frame() for every machine frame,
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
  enum class Kind { kArchive, kShare };
  // The archive's canvas (RGB) and the shared file's (planar Y, Cb, Cr).
  static constexpr int kWidth = 720, kHeight = 400;
  static constexpr int kShareWidth = 1280, kShareHeight = 800;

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

  // Which recording a file name asks for.
  static Kind kindOf(const std::string& path);
  // Whether the name's extension is a container the recorder writes: .mkv
  // (the archive), .mp4, .m4v, .mov (to share). Asked before the run.
  static bool writesContainer(const std::string& path);
  // The frame as the archive shows it: kWidth x kHeight RGB.
  static void drawCanvas(const machine::Frame& f, std::vector<uint8_t>& canvas);
  // The frame as the shared file shows it: kShareWidth x kShareHeight
  // yuv420p (BT.709, limited range).
  static void drawShareCanvas(const machine::Frame& f, std::vector<uint8_t>& yuv);
  // Whether an ffmpeg program is on the PATH.
  static bool ffmpegFound();

 private:
  void writeCanvas();
  void removeFiles();

  std::string path_, target_, temp_path_, video_part_, audio_part_;
  Kind kind_;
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
