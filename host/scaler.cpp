#include "host/scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

ScaleAxis sharpAxis(int source, int target) {
  ScaleAxis axis;
  axis.source = source;
  axis.target = target;
  axis.first.resize(size_t(target));
  axis.count.resize(size_t(target));
  axis.offset.resize(size_t(target));
  // In units where a source pixel is `target` long and an output pixel
  // `source` long, output pixel i spans [i * source, (i + 1) * source) and
  // source pixel j spans [j * target, (j + 1) * target): the overlaps are
  // whole numbers, and the same whatever whole upscale came first.
  const int64_t s = source, t = target;
  for (int64_t i = 0; i < t; ++i) {
    const int64_t from = i * s, to = from + s;
    const int64_t j0 = from / t, j1 = (to - 1) / t;
    axis.first[size_t(i)] = int(j0);
    axis.count[size_t(i)] = int(j1 - j0 + 1);
    axis.offset[size_t(i)] = int(axis.weights.size());
    const size_t begin = axis.weights.size();
    uint32_t sum = 0;
    for (int64_t j = j0; j <= j1; ++j) {
      const int64_t overlap = std::min(to, (j + 1) * t) - std::max(from, j * t);
      axis.weights.push_back(uint32_t((overlap * ScaleAxis::kOne + s / 2) / s));
      sum += axis.weights.back();
    }
    // The rounding goes to the largest share, so that the shares sum to one.
    *std::max_element(axis.weights.begin() + long(begin), axis.weights.end()) += ScaleAxis::kOne - sum;
  }
  return axis;
}

namespace {

// One row across: out[x] for every output column, from the source row.
void scaleRow(const ScaleAxis& axis, const uint8_t* in, uint8_t* out) {
  const int* first = axis.first.data();
  const int* count = axis.count.data();
  const int* offset = axis.offset.data();
  const uint32_t* weights = axis.weights.data();
  for (int x = 0; x < axis.target; ++x) {
    const uint8_t* p = in + size_t(first[x]) * 3;
    uint8_t* o = out + size_t(x) * 3;
    if (count[x] == 1) {
      o[0] = p[0], o[1] = p[1], o[2] = p[2];
      continue;
    }
    const uint32_t* w = weights + offset[x];
    uint32_t r = 1u << 15, g = r, b = r;
    for (int k = 0; k < count[x]; ++k, p += 3) r += p[0] * w[k], g += p[1] * w[k], b += p[2] * w[k];
    o[0] = uint8_t(r >> 16), o[1] = uint8_t(g >> 16), o[2] = uint8_t(b >> 16);
  }
}

}  // namespace

void SharpScaler::scale(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh, size_t dst_stride) {
  if (columns_.source != sw || columns_.target != dw) columns_ = sharpAxis(sw, dw);
  if (rows_.source != sh || rows_.target != dh) rows_ = sharpAxis(sh, dh);
  const size_t row_bytes = size_t(dw) * 3;
  wide_.resize(size_t(sh) * row_bytes);
  for (int y = 0; y < sh; ++y) scaleRow(columns_, src + size_t(y) * sw * 3, wide_.data() + size_t(y) * row_bytes);
  for (int y = 0; y < dh; ++y) {
    uint8_t* out = dst + size_t(y) * dst_stride;
    const uint8_t* in = wide_.data() + size_t(rows_.first[size_t(y)]) * row_bytes;
    if (rows_.pure(y)) {
      std::memcpy(out, in, row_bytes);
      continue;
    }
    const uint32_t* w = rows_.weights.data() + rows_.offset[size_t(y)];
    const int n = rows_.count[size_t(y)];
    for (size_t i = 0; i < row_bytes; ++i) {
      uint32_t v = 1u << 15;
      for (int k = 0; k < n; ++k) v += in[size_t(k) * row_bytes + i] * w[k];
      out[i] = uint8_t(v >> 16);
    }
  }
}

}  // namespace host
