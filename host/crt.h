// The VGA monitor's look: the picture as a 31.5 kHz monitor of 1996 drew it,
// computed on the processor at the output's size. Pure and free of SDL: used
// for stills and recordings (host/picture.h) and by the window where there
// is no GPU (host/window.h); the window's GPU path draws the same beams from
// the profiles given here (beamProfile).
//
// The raster: the VGA double-scans its 200-row mode, so each of the 200 rows
// is two of the 400 visible lines; text mode is 400 lines of its own (a
// picture under 300 rows is double-scanned, any other is a line a row). At
// the output size, line i (0 to 399) is a beam centred on (i + 0.5) * H / 400
// output rows, whatever H is, with a dark gap beside it. Each gun's beam is a
// Gaussian spot as bright at its centre as the line's light, growing with its
// current (wider where brighter: bright lines nearly close the gap, dark ones
// are thin), sampled over the area of each output pixel, so that every line
// carries the same light at every phase against the output's rows (no beat
// between lines and pixels; nothing clips but where bright beams overlap). The
// light goes through the monitor's gamma (2.5), a slight horizontal softness
// (the video amplifier's, a Gaussian of 0.4 dot), an optional aperture
// grille (stripes of red, green and blue phosphor three output columns
// wide) and back through today's display's gamma (2.2).
//
// Where the output has fewer than kMinRowsPerLine rows a line (under 1200
// rows: 1080p is 2.7 a line), the beams cannot be drawn without beating
// against the rows: the picture is then the sharp scale (host/scaler.h),
// exactly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/scaler.h"

namespace host {

class CrtLook {
 public:
  static constexpr double kMinRowsPerLine = 3.0;
  // Raster lines of a picture sh rows tall (400 for both of the VGA's modes).
  static int linesOf(int sh) { return sh < 300 ? sh * 2 : sh; }
  // Whether an output dh rows tall shows the beams of a picture sh rows tall.
  static bool showsBeams(int sh, int dh) { return dh >= kMinRowsPerLine * linesOf(sh); }
  // The centre of raster line i, in output rows from the top, for an output
  // dh rows tall (the tests check the beams against it).
  static double lineCentre(int i, int lines, int dh) { return (i + 0.5) * dh / lines; }

  // Draws the RGB picture (sw x sh) as the monitor showed it, at dw x dh into
  // dst (rows dst_stride bytes apart). Called for every picture of a still,
  // a recording or the window's surface; the tables are made again only when
  // a size or the grille changes.
  void draw(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, size_t dst_stride, bool grille);
  // As draw, into the same dst as the last drawChanged at the same sizes:
  // only the output rows that the source rows flagged in `changed` (sh
  // flags) reach, as runs [from, to) of rows. The window's surface path
  // calls it for every picture it shows; the first time, after a size or
  // the grille changed, and with changed null, it draws everything (one
  // run).
  std::vector<std::pair<int, int>> drawChanged(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                                               size_t dst_stride, bool grille, const uint8_t* changed);
  // Threads a picture is drawn on (1 unless set: the recorder gives it a few).
  void setThreads(int threads) { threads_ = threads; }

  // The share of a line's light (of brightness v, linear, 0 to 1) that one
  // output row gets when the line is centred `offset` rows below the row's
  // centre, for an output whose lines are rows_per_line rows apart: the
  // beam's profile (1 at its centre) averaged over the row. For the window's
  // GPU path, which draws the beams from these.
  static double beamProfile(double offset, double rows_per_line, double v);
  // The grille's share of component c's light (0 red, 1 green, 2 blue) in
  // output column x.
  static float grilleShare(int x, int c);
  // The monitor's transfer: a component (0 to 255) to its light (0 to 1), and
  // light back to a component for today's display.
  static double lightOf(double component);
  static double componentOf(double light);

 private:
  void plan(int sw, int sh, int dw, int dh, bool grille);
  struct Scratch {
    std::vector<float> light;     // one output row's light, dw x 3 (padded)
    std::vector<int32_t> index;   // and its steps of encode_
  };
  // Source rows y0 to y1 across into lines_; output rows y0 to y1 down from
  // lines_ into dst.
  void across_(const uint8_t* src, int sw, int y0, int y1);
  void down_(uint8_t* dst, size_t dst_stride, int y0, int y1, Scratch& scratch);

  SharpScaler sharp_;
  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  bool grille_ = false;
  // Across: output column x mixes source pixels from col_first_[x] with the
  // weights from col_offset_[x] (col_count_[x] of them).
  std::vector<int> col_first_, col_count_, col_offset_;
  std::vector<float> col_weights_;
  // Down: output row y takes light from lines row_line_[y] ..
  // row_line_[y] + row_taps_[y] - 1; each tap's light of a line of light v is
  // v * (c0 + v * (c1 + v * (c2 + v * c3))), coefficients from
  // row_coef_[4 * (y * kMaxTaps + tap)].
  static constexpr int kMaxTaps = 4;
  std::vector<int> row_line_, row_taps_;
  std::vector<float> row_coef_;
  std::vector<float> mask_;     // per output column and component (1 without the grille), padded
  std::vector<float> lines_;    // each source row across: sh rows of dw x 3 light, lines_stride_ apart
  size_t lines_stride_ = 0;
  std::vector<Scratch> scratch_;  // a thread's each
  int threads_ = 1;
  bool drawn_ = false;  // drawChanged drew the whole at these sizes
  float light_[256] = {};
  std::vector<uint8_t> encode_;  // light, by exponent and top mantissa bits -> component
};

}  // namespace host
