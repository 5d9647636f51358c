// The machine's picture at a size of today's screens, for stills and
// recordings: the frame's RGB picture shown at 4:3 on a canvas of any size
// (the largest 4:3 rectangle, centred, black around it), plain (the sharp
// scale, host/scaler.h) or with the VGA monitor's look (host/crt.h). Free of
// SDL: the window draws its own (host/window.h) with the same scaler and
// look.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/crt.h"
#include "host/scaler.h"

namespace host {

// How the picture looks: plain (sharp), the monitor's beams, or the beams
// behind an aperture grille.
enum class Look { kPlain, kCrt, kCrtGrille };

// How the window scales the plain picture: nearest at whole steps of
// 320 x 240 (rows 3 or 4 tall in turn where the step is not whole for them),
// or sharp at the largest 4:3 size that fits.
enum class ScaleFilter { kNearest, kSharp };

// A canvas size asked for with --video-size (0 x 0: the default; the
// command line reads it, host/options.h).
struct VideoSize {
  int width = 0, height = 0;
  bool operator==(const VideoSize&) const = default;
};
// The canvas a still or a recording gets when no size is asked for.
constexpr VideoSize kDefaultVideoSize{1440, 1080};

// Where a 4:3 picture goes on a canvas of cw x ch: the largest 4:3
// rectangle that fits, centred.
void pictureRect(int cw, int ch, int& x, int& y, int& w, int& h);

// Draws pictures onto a canvas; keeps the scaler's and the look's tables
// from one picture to the next (a recording makes one a frame).
class PictureMaker {
 public:
  // rgb: sw x sh (the frame's own picture); canvas: cw x ch RGB, resized.
  void draw(const uint8_t* rgb, int sw, int sh, Look look, int cw, int ch, std::vector<uint8_t>& canvas);
  // Threads the monitor's look is drawn on (host/crt.h).
  void setThreads(int threads) { crt_.setThreads(threads); }

 private:
  SharpScaler sharp_;
  CrtLook crt_;
};

}  // namespace host
