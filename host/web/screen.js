// The page's picture: draws the machine's frames (RGBA, 320 x 200 or
// 720 x 400) on the page's canvas at the size the page gives it, sharp.
// Called by page.js: show() with each picture the worker sends, size()
// when the canvas's size on the screen changes, picture() for the
// screenshot.
//
// Sharp: where the size is a whole multiple of the picture in both
// directions, every pixel is drawn as a block (nearest); otherwise the
// picture is first enlarged by whole steps (nearest, to the smallest whole
// multiple at least the size) and then smoothed down to the size, so every
// row and column of the PC comes out equally wide, with soft edges between
// them in place of uneven ones.
//
// This is one look; another (a VGA monitor drawn through WebGL, say) can
// sit beside it with the same three calls: page.js picks one with
// PcScreen.create(canvas).
'use strict';

(() => {
  function sharp(canvas) {
    const context = canvas.getContext('2d', { alpha: false });
    const source = document.createElement('canvas');        // the picture as the machine shows it
    const sourceContext = source.getContext('2d', { alpha: false });
    const enlarged = document.createElement('canvas');      // whole steps of it, nearest
    const enlargedContext = enlarged.getContext('2d', { alpha: false });
    let have = false;

    function paint() {
      const w = canvas.width, h = canvas.height;
      if (!have) {
        context.fillStyle = '#000';
        context.fillRect(0, 0, w, h);
        return;
      }
      const sw = source.width, sh = source.height;
      if (w % sw === 0 && h % sh === 0) {
        context.imageSmoothingEnabled = false;
        context.drawImage(source, 0, 0, w, h);
        return;
      }
      const ew = sw * Math.max(1, Math.ceil(w / sw)), eh = sh * Math.max(1, Math.ceil(h / sh));
      if (enlarged.width !== ew || enlarged.height !== eh) {
        enlarged.width = ew;
        enlarged.height = eh;
      }
      enlargedContext.imageSmoothingEnabled = false;
      enlargedContext.drawImage(source, 0, 0, ew, eh);
      // Bilinear: the enlarged picture is under twice the size (wherever the
      // size is at least the machine's), so no pixel of it is passed over;
      // 'high' costs the page a fifth more of a core in software.
      context.imageSmoothingEnabled = true;
      context.imageSmoothingQuality = 'low';
      context.drawImage(enlarged, 0, 0, w, h);
    }

    return {
      // A picture of width x height RGBA bytes (a Uint8Array), drawn now.
      show(rgba, width, height) {
        if (source.width !== width || source.height !== height) {
          source.width = width;
          source.height = height;
        }
        sourceContext.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length),
                                                 width, height), 0, 0);
        have = true;
        paint();
      },
      // The canvas's size in device pixels; the newest picture is drawn again.
      size(width_px, height_px) {
        if (canvas.width !== width_px || canvas.height !== height_px) {
          canvas.width = width_px;
          canvas.height = height_px;
        }
        paint();
      },
      // The newest picture at the machine's size (a canvas), or null.
      picture: () => (have ? source : null),
    };
  }

  window.PcScreen = { create: sharp };
})();
