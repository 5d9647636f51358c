// The --record recorder: the run as a video file with its sound, both taken
// from virtual time, so that frame k of the video is machine frame k (shown
// from Vga::frameStartNs(k) on) and sample n of the sound is the mixer's
// sample n (virtual time n / rate_hz).
//
// Pictures go as raw frames down a pipe into an ffmpeg process that encodes
// them as they come; the picture starts black. The name of FILE picks one of
// two kinds of recording:
//
//   archive (.mkv; Outputs refuses other names): every pixel's colour bit
//     for bit. H.264 lossless in RGB (no YUV step; full range, tagged so) on a 720 x
//     400 canvas shown at 4:3, at the display's exact rate of 25175000 /
//     359200 Hz: frame k of the video is machine frame k (shown from
//     Vga::frameStartNs(k) on), a frame index the machine skipped (none
//     before the first retrace) repeating the picture before it. Text frames
//     are as they are; mode 13h pixels 2.25 canvas pixels wide (2 or 3
//     columns, from x * 320 / 720) and 2 high. Sound FLAC, every sample at
//     the machine's rate.
//   share (.mp4, .m4v, .mov): what video sites and common players take as it
//     is. H.264 High 4:2:0, BT.709 limited range (tagged), square pixels at
//     the size asked for (1080p unless given: 1440 x 1080), the picture sharp
//     or with the monitor's look (host/picture.h), at 60 frames a second
//     (each the time-weighted blend of the two machine frames around its
//     moment, as --present blend shows them: host/presentation.h; the last
//     where the sound ends) or at the display's own 70 (machine frame k as
//     frame k). Sound AAC at 48 kHz
//     (ffmpeg's resampler, libsoxr), the index first (the file plays while it
//     downloads) and no edit lists: video frame 0 and sound sample 0 both
//     fall at power-on.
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

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/picture.h"
#include "machine/audio.h"
#include "machine/vga.h"

namespace host {

// How a file to share is made (the archive has one form): its canvas
// (0 x 0: 1080p), its frame rate (60 or 70; 0: not asked for, 60) and the
// picture's look.
struct ShareSettings {
  VideoSize size;
  int fps = 0;
  Look look = Look::kPlain;
};

class Recorder : public machine::AudioSink {
 public:
  enum class Kind { kArchive, kShare };
  // The archive's canvas.
  static constexpr int kWidth = 720, kHeight = 400;

  explicit Recorder(std::string path, ShareSettings share = {});
  ~Recorder() override;

  // Starts the encoder; false with a one-line reason (no ffmpeg on the PATH
  // names the Debian package to install; a rate asked of the archive, an
  // odd size of a file to share). Creates nothing under FILE's name.
  bool start(std::string& error);
  // Every machine frame, in order: queued for the recorder's own thread,
  // which makes the pictures and feeds the encoder while the machine runs on
  // (a few frames ahead at most: further, this waits).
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
  // An RGB picture (w x h, both even) as the shared file carries it: planar
  // yuv420p, BT.709 in limited range, each chroma sample from the mean of its
  // 2 x 2 pixels.
  static void toYuv420(const uint8_t* rgb, int w, int h, std::vector<uint8_t>& yuv);
  // The moment of output frame j of a shared file at `fps` frames a second
  // (70: the display's own, machine frame j's start).
  static machine::ns_t shareFrameNs(uint64_t j, int fps);
  // Whether an ffmpeg program is on the PATH.
  static bool ffmpegFound();

 private:
  // The recorder's thread: each queued frame encoded in turn; after the last
  // (finish), the shared file's frames to its end. stopWorker ends it: once
  // every frame is encoded, or at once (abandoned: the recorder is going).
  void work();
  void stopWorker(bool abandon);
  void encodeFrame(const machine::Frame& f);
  // The shared file's frames up to the moment `until_ns` (exclusive), from
  // the frame held (older) and `newer` (nullptr: the held one alone).
  void shareFramesBefore(machine::ns_t until_ns, const machine::Frame* newer);
  void drawShare(const uint8_t* rgb, int w, int h);
  void writeCanvas();
  void removeFiles();

  std::string path_, target_, temp_path_, video_part_, audio_part_;
  Kind kind_;
  ShareSettings share_;
  bool fps_asked_ = false;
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
  uint64_t audio_bytes_ = 0;
  machine::ns_t sound_end_ns_ = 0;  // where the sound ends (finish, before the last frames)
  std::vector<uint8_t> canvas_;
  // The shared file: the machine frame held (the older of the two a blend
  // mixes) and its RGB picture, the blend, and the picture at the canvas's
  // size.
  machine::Frame held_;
  bool have_held_ = false;
  std::vector<uint8_t> held_rgb_, newer_rgb_, blend_, picture_;
  // What the canvas shows: nothing yet (black), a frame's picture alone (a
  // copy of that frame), or a blend.
  enum class Drawn { kBlack, kAlone, kBlend } drawn_ = Drawn::kBlack;
  machine::Frame drawn_frame_;
  PictureMaker maker_;
  // Frames on their way to the recorder's thread.
  static constexpr size_t kQueued = 4;
  std::thread worker_;
  std::mutex queue_mutex_;
  std::condition_variable queue_ready_, queue_room_;
  std::deque<machine::Frame> queue_;
  bool ending_ = false, abandoned_ = false, encoder_gone_ = false;
  // The sound's own: the mixer may write it from its thread.
  std::string audio_error_;
};

}  // namespace host
