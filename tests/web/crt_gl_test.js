// The page's WebGL picture (host/web/crt_gl.js) in headless Chromium, its
// WebGL drawn by SwiftShader: for frames of both modes, sharp and with the
// monitor's look at sizes that show its beams, the shader's picture against
// the native host's still of the same frame at the same size and look
// (--shot with --video-size and --look, host/crt.h), within the shader's
// rounding; and null where the canvas has no WebGL, or WebGL drawn by the
// processor, unless asked for.
//
//   node crt_gl_test.js
//
// From the environment: INTRO and BBSAD (the native programs), MODULE
// (moduul.s3m), SCRATCH_DIR (the stills and the shader's pictures, to be
// looked at). Exits 77 (skipped) without puppeteer-core or chromium.
'use strict';
const assert = require('assert/strict');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { serve, launch, findChromium } = require('./browser.js');

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};

// A native still: the program run headless to `until`, its shot at `at`.
function still(dir, program, at, until, options, file) {
  const r = spawnSync(env(program), ['--headless', '--keys', '0.5:enter', '--until', String(until), ...options,
                                     '--shot', `${at}=${file}`], { cwd: dir, encoding: 'utf8' });
  assert.equal(r.status, 0, `${program} ${options.join(' ')}: ${r.stderr}`);
}

async function main() {
  try {
    require.resolve('puppeteer-core');
  } catch {
    console.log('puppeteer-core is not installed (cd tests/web && npm ci): skipped');
    process.exit(77);
  }
  if (!findChromium()) {
    console.log('no chromium: skipped');
    process.exit(77);
  }
  const dir = path.join(env('SCRATCH_DIR'), 'crt-gl');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(env('MODULE'), path.join(dir, 'moduul.s3m'));
  fs.copyFileSync(path.join(__dirname, '..', '..', 'host', 'web', 'crt_gl.js'), path.join(dir, 'crt_gl.js'));
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><meta charset="utf-8"><script src="crt_gl.js"></script>');

  // Frames of both modes, each at sizes and looks the shader draws.
  const frames = [
    { name: 'bbsad', program: 'BBSAD', at: 11, until: 12 },
    { name: 'setup', program: 'INTRO', at: 0.3, until: 1 },
  ];
  const cases = [
    { size: '1440x1080', look: 'plain' },
    { size: '1600x1200', look: 'crt' },
    { size: '1920x1440', look: 'crt-grille' },
    { size: '2000x1500', look: 'crt' },
  ];
  for (const f of frames) {
    still(dir, f.program, f.at, f.until, [], `${f.name}.png`);
    for (const c of cases) still(dir, f.program, f.at, f.until, ['--video-size', c.size, '--look', c.look],
                                 `${f.name}-${c.size}-${c.look}.png`);
  }

  const server = await serve(dir);
  const { browser, close } = await launch({ webgl: true });
  try {
    const page = await browser.newPage();
    await page.goto(server.url);
    // Where the canvas has no WebGL there is no renderer, nor where it is
    // drawn by the processor (headless Chromium's SwiftShader) unless asked.
    assert.equal(await page.evaluate(() => createCrtRenderer({ getContext: () => null })), null);
    assert.equal(await page.evaluate(() => createCrtRenderer(document.createElement('canvas'))), null);
    for (const f of frames)
      for (const c of cases) {
        const [width, height] = c.size.split('x').map(Number);
        const got = await page.evaluate(async (source, want, width, height, look) => {
          const pixels = async (url) => {
            const image = new Image();
            image.src = url;
            await image.decode();
            const c = document.createElement('canvas');
            c.width = image.width;
            c.height = image.height;
            const context = c.getContext('2d');
            context.drawImage(image, 0, 0);
            return context.getImageData(0, 0, c.width, c.height);
          };
          const picture = await pixels(source), expected = await pixels(want);
          const canvas = document.createElement('canvas');
          canvas.width = width;
          canvas.height = height;
          const renderer = createCrtRenderer(canvas, { software: true });
          if (!renderer) return { error: 'no WebGL' };
          if (!renderer.draw(picture.data, picture.width, picture.height, { look })) return { error: 'not drawn' };
          const copy = document.createElement('canvas');
          copy.width = width;
          copy.height = height;
          const context = copy.getContext('2d');
          context.drawImage(canvas, 0, 0);
          const drawn = context.getImageData(0, 0, width, height).data;
          let sum = 0, far = 0, count = 0;
          for (let i = 0; i < drawn.length; i += 4)
            for (let k = 0; k < 3; ++k) {
              const d = Math.abs(drawn[i + k] - expected.data[i + k]);
              sum += d;
              far += d > 12;
              ++count;
            }
          return { mean: sum / count, far: far / count, png: copy.toDataURL('image/png') };
        }, `${f.name}.png`, `${f.name}-${c.size}-${c.look}.png`, width, height, c.look);
        const what = `${f.name} at ${c.size}, ${c.look}`;
        assert.ok(!got.error, `${what}: ${got.error}`);
        fs.writeFileSync(path.join(dir, `${f.name}-${c.size}-${c.look}-webgl.png`),
                         Buffer.from(got.png.split(',')[1], 'base64'));
        console.log(`${what}: mean difference ${got.mean.toFixed(3)}, ${(100 * got.far).toFixed(3)} % over 12`);
        assert.ok(got.mean < 1.0, `${what}: the shader's picture is ${got.mean} levels off the native still`);
        assert.ok(got.far < 0.002, `${what}: ${100 * got.far} % of components more than 12 levels off`);
      }
  } finally {
    await close();
    server.close();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e && e.stack || e);
  process.exit(1);
});
