// The sharp scale: a picture at any size with every source row and column
// the same height and width to the eye. As a whole-number nearest upscale to
// at least the target size followed by a smooth (area-averaging) downscale
// to it: each output pixel is the mix of the source pixels it covers,
// weighted by how much of it each covers, so a source row is a run of
// output rows of its own colour with at most one blended row at each of its
// edges, and where the scale is whole it is nearest exactly. A target
// smaller than the source is averaged the same way.
//
// Pure and free of SDL: used for stills and recordings at any size
// (host/picture.h), by the CRT look where the output has too few rows for
// its beams (host/crt.h), and by the window's own drawing on a display
// without a GPU (host/window.h), which draws row by row from the plans.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// One axis of the scale: output pixel i mixes source pixels first[i] ..
// first[i] + count[i] - 1 with weights (out of kOne, summing to kOne) from
// weights[offset[i]] on. An upscale mixes at most two.
struct ScaleAxis {
  static constexpr uint32_t kOne = 1u << 16;
  int source = 0, target = 0;
  std::vector<int> first, count, offset;
  std::vector<uint32_t> weights;
  // Whether output pixel i shows one source pixel alone.
  bool pure(int i) const { return count[size_t(i)] == 1; }
};
// The sharp plan of an axis of `source` pixels shown as `target` (both >= 1).
ScaleAxis sharpAxis(int source, int target);

// Scales an RGB picture (sw x sh, rows 3 * sw bytes apart) to dw x dh into
// dst, whose rows lie dst_stride bytes apart. Called for every picture a
// still, a recording or a fallback of the CRT look makes; the plans are made
// again only when a size changes.
class SharpScaler {
 public:
  void scale(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, size_t dst_stride);

 private:
  ScaleAxis columns_, rows_;
  std::vector<uint8_t> wide_;  // the source rows scaled across: sh x dw RGB
};

}  // namespace host
