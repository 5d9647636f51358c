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
// The VGA monitor's look (crt_gl.js, a fragment shader) is drawn on a
// WebGL canvas of its own laid over this one, where the browser draws
// WebGL on a graphics card; setLook() picks it, and says false where it
// cannot be had (the plain picture goes on).
'use strict';

(() => {
  function create(canvas) {
    const context = canvas.getContext('2d', { alpha: false });
    const source = document.createElement('canvas');        // the picture as the machine shows it
    const sourceContext = source.getContext('2d', { alpha: false });
    const enlarged = document.createElement('canvas');      // whole steps of it, nearest
    const enlargedContext = enlarged.getContext('2d', { alpha: false });
    let have = false;
    let look = 'plain';
    let gl = null;          // { canvas, renderer } once a look asked for it
    let newest = null;      // the newest picture: { rgba, width, height }

    function paint() {
      const w = canvas.width, h = canvas.height;
      if (look !== 'plain' && gl) {
        if (newest && !gl.renderer.draw(newest.rgba, newest.width, newest.height, { look })) {
          // The context was lost: the plain picture from now on.
          gl.canvas.remove();
          gl = null;
          look = 'plain';
        } else {
          return;
        }
      }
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
        newest = { rgba, width, height };
        have = true;
        paint();
      },
      // 'plain', 'crt' or 'crt-grille'; false (and the plain picture) where
      // the look cannot be had: no WebGL, or WebGL drawn by the processor,
      // unless any_webgl (which may cost a great part of a core).
      setLook(wanted, any_webgl = false) {
        if (wanted !== 'plain' && !gl && typeof createCrtRenderer === 'function') {
          const over = document.createElement('canvas');
          over.className = 'look';
          over.setAttribute('aria-hidden', 'true');
          over.width = canvas.width;
          over.height = canvas.height;
          const renderer = createCrtRenderer(over, { software: any_webgl });
          if (renderer) {
            canvas.after(over);
            gl = { canvas: over, renderer };
          }
        }
        look = wanted !== 'plain' && gl ? wanted : 'plain';
        if (gl) gl.canvas.hidden = look === 'plain';
        paint();
        return look === wanted;
      },
      // The canvas's size in device pixels; the newest picture is drawn again.
      size(width_px, height_px) {
        for (const c of gl ? [canvas, gl.canvas] : [canvas])
          if (c.width !== width_px || c.height !== height_px) {
            c.width = width_px;
            c.height = height_px;
          }
        paint();
      },
      // The newest picture at the machine's size (a canvas), or null.
      picture: () => (have ? source : null),
    };
  }

  window.PcScreen = { create };
})();
