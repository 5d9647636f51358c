/*
 * Fits a centred 4:3 rectangle into the canvas and has the sharp scaler or the monitor's look draw
 * straight into it.
 */
#include "host/picture.h"

#include <algorithm>

namespace host {

void pictureRect(int cw, int ch, int& x, int& y, int& w, int& h) {
  // At 1920 x 1080, 5760 exceeds 4320, so the height limits: w is 1440 and x 240.
  if (int64_t(cw) * 3 <= int64_t(ch) * 4) {
    w = cw;
    h = std::max(1, int(int64_t(cw) * 3 / 4));
  } else {
    h = ch;
    w = std::max(1, int(int64_t(ch) * 4 / 3));
  }
  x = (cw - w) / 2;
  y = (ch - h) / 2;
}

void PictureMaker::draw(const uint8_t* rgb, int sw, int sh, Look look, int cw, int ch, std::vector<uint8_t>& canvas) {
  int x = 0, y = 0, w = 0, h = 0;
  pictureRect(cw, ch, x, y, w, h);
  const size_t stride = size_t(cw) * 3;
  // Blacks the bars; skipped when the picture covers a canvas already of the right size.
  if (canvas.size() != stride * size_t(ch) || w != cw || h != ch) canvas.assign(stride * size_t(ch), 0);
  uint8_t* at = canvas.data() + size_t(y) * stride + size_t(x) * 3;
  if (look == Look::kPlain) sharp_.scale(rgb, sw, sh, at, w, h, stride);
  else crt_.draw(rgb, sw, sh, at, w, h, stride, look == Look::kCrtGrille);
}

}  // namespace host
