// The host's command line. With no arguments a program runs as it always
// did, in a window.
//
//   --headless              no window; virtual time runs as fast as it can
//   --keys LIST             scripted keys: "0.5:enter,12:esc+,12.4:esc-"
//                           (seconds of virtual time; KEY taps, KEY+ presses,
//                           KEY- releases)
//   --until SECONDS         end the run after that much virtual time
//   --shot SECONDS=FILE     save the frame shown at that time as a PNG
//   --frame-hashes FILE     one line per frame: index, time, RGB hash
//   --wav FILE              the program's sound as a WAV file
//   --text FILE             the text screen as the program left it (UTF-8)
//   --log FILE              machine events, one JSON object a line
//   --start-time HH:MM:SS   time of day at power-on (headless: 12:00:00)
//   --speed FACTOR          machine speed relative to the default profile
//   --record FILE           the run as a video with its sound (through ffmpeg)
//   --seek SECONDS          run headless to that time, then go on in the window
//                           (or from where the program first waits for a key
//                           that the --keys script does not give)
//   --present newest|blend  how the window shows machine frames
//   --video-size SIZE       shots and the shared recording: 720p, 1080p,
//                           1440p, 2160p or WIDTHxHEIGHT
//   --video-fps 60|70       the shared recording's frame rate
//   --look plain|crt|crt-grille   the picture plain or as the VGA monitor drew it
//   --scale-filter nearest|sharp  how the window scales the plain picture
//   --dir DIR               the DOS current folder (host/dos_folder.h)
//   --fullscreen, --scale N window options
//   --version               the project's version and the libraries' (host/version.h)
//
// Each option with a value takes it as the next argument or after '='
// (--until 30, --until=30); "--" ends the options, and the programs take no
// other arguments. Called by hostMain before anything else runs.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/keyscript.h"
#include "host/picture.h"
#include "host/presentation.h"
#include "machine/clock.h"
#include "machine/dos.h"

namespace host {

struct Shot {
  machine::ns_t at_ns = 0;
  std::string path;
};

struct HostOptions {
  bool headless = false;
  std::vector<KeyEvent> keys;
  std::optional<machine::ns_t> until_ns;
  std::vector<Shot> shots;
  std::string frame_hashes, wav, text, log, opl, record;
  std::string dir;  // --dir: "" when not given
  // The host folders behind DOS's files for the run's machine: not of the
  // command line; hostMain sets them from its choice (host/dos_folder.h).
  machine::DosFolders dos;
  std::optional<machine::ns_t> seek_ns;
  Present present = Present::kNewest;
  // Shots at a size of today's screens (with either given; else the exact
  // indexed picture) and the shared recording; the look in the window too.
  VideoSize video_size;  // 0 x 0: not given
  std::optional<Look> look;
  int video_fps = 0;  // 0: not given (60)
  ScaleFilter scale_filter = ScaleFilter::kSharp;
  std::optional<uint32_t> start_seconds;
  double speed = 1.0;
  bool fullscreen = false;
  int scale = 0;  // 0: the largest whole scale that fits
  bool help = false;
  bool version = false;  // --version
};

// Returns false with a one-line reason in `error` for a wrong command line.
bool parseOptions(int argc, char** argv, HostOptions& options, std::string& error);
// A --keys list, its events appended to `keys` in the list's order (the
// order KeyScript schedules them in); false with a one-line reason. Also
// called by the web page for its key script, which has the same syntax.
bool parseKeys(const std::string& list, std::vector<KeyEvent>& keys, std::string& error);
// A --video-size: 720p, 1080p, 1440p, 2160p (square pixels at 4:3, 960 x 720
// to 2880 x 2160), or WIDTHxHEIGHT (each 64 to 8192); false for anything else.
bool parseVideoSize(const std::string& text, VideoSize& size);
// A value as an error line shows it: in double quotes, with quotes,
// backslashes, control characters and bytes outside printable ASCII escaped
// (\n, \x1B), cut after 40 bytes with its length beside it, so that every
// error stays one readable line.
std::string quoted(const std::string& value);
// The usage text printed for --help.
std::string usage(const char* program);

}  // namespace host
