// What the page's picture costs to draw, per picture, in headless Chromium
// (never a pass/fail test): the 2D canvas the page uses now (putImageData of
// the 320 x 200 picture, then drawn scaled, nearest) against the WebGL module
// (host/web/crt_gl.js) sharp and with the monitor's look, at 1440 x 1080
// and 1920 x 1440. Headless Chromium has no GPU: its WebGL is SwiftShader on
// the processor, so the figures are an upper bound of what a GPU costs.
//
//   node bench/crt_gl_draw.js [PICTURES]
//
// Needs tests/web's npm packages (cd tests/web && npm ci) and chromium.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch } = require(path.join(__dirname, '..', 'tests', 'web', 'browser.js'));

async function main() {
  const pictures = Number(process.argv[2] || 40);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'crt-gl-bench-'));
  fs.copyFileSync(path.join(__dirname, '..', 'host', 'web', 'crt_gl.js'), path.join(dir, 'crt_gl.js'));
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><meta charset="utf-8"><script src="crt_gl.js"></script>');
  const server = await serve(dir);
  const { browser, close } = await launch({ webgl: true });
  try {
    const page = await browser.newPage();
    await page.goto(server.url);
    const rows = await page.evaluate(async (pictures) => {
      // A picture that changes every time, as the fire scene's does.
      const rgba = new Uint8Array(320 * 200 * 4);
      const next = (k) => {
        for (let i = 0; i < rgba.length; i += 4) {
          const v = (i * 2654435761 + k * 97) >>> 24;
          rgba[i] = v, rgba[i + 1] = v >> 1, rgba[i + 2] = 255 - v, rgba[i + 3] = 255;
        }
      };
      let runs = 3;  // the warm-up pass's
      const time = (draw, sync) => {
        next(0), draw(), sync();  // warm
        let spent = 0;
        for (let k = 1; k <= runs; ++k) {
          next(k);
          const t0 = performance.now();
          draw();
          sync();
          spent += performance.now() - t0;
        }
        return spent / runs;
      };
      let out = [];
      // Twice over, the first pass to warm up (Chromium starts its canvas
      // and WebGL machinery on first use); the second's figures count.
      for (const [w, h] of [[1440, 1080], [1920, 1440], [1440, 1080], [1920, 1440]]) {
        if (out.length === 6 && w === 1440) out = [], runs = pictures;
        // The 2D canvas: the picture, then scaled nearest.
        const small = document.createElement('canvas');
        small.width = 320, small.height = 200;
        const sc = small.getContext('2d');
        const big = document.createElement('canvas');
        big.width = w, big.height = h;
        const bc = big.getContext('2d', { alpha: false });
        bc.imageSmoothingEnabled = false;
        out.push({ size: `${w}x${h}`, how: '2D canvas, nearest', ms: time(() => {
          sc.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), 320, 200), 0, 0);
          bc.drawImage(small, 0, 0, w, h);
        }, () => bc.getImageData(0, 0, 1, 1)) });
        for (const look of ['plain', 'crt']) {
          const canvas = document.createElement('canvas');
          canvas.width = w, canvas.height = h;
          const renderer = createCrtRenderer(canvas, { software: true });
          const gl = canvas.getContext('webgl');
          const px = new Uint8Array(4);
          out.push({ size: `${w}x${h}`, how: `WebGL, ${look === 'plain' ? 'sharp' : 'the look'}`, ms: time(
              () => renderer.draw(rgba, 320, 200, { look }), () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px)) });
        }
      }
      return out;
    }, pictures);
    console.log('| Size | Drawn by | ms a picture | Share of a core at 60 pictures a second |');
    console.log('|---|---|---|---|');
    for (const r of rows) console.log(`| ${r.size} | ${r.how} | ${r.ms.toFixed(2)} | ${(r.ms * 6).toFixed(0)} % |`);
  } finally {
    await close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e && e.stack || e);
  process.exit(1);
});
