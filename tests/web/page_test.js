// The page in headless Chromium, one case a run (CTest runs each as a test
// of its own): node page_test.js CASE
//
//   intro-matches-native, bbsad-matches-native
//       the page's test mode gives the native headless host's frame hash
//       lines, text screen and exit code for the same key script, and the
//       same samples as its --wav; so does the page's paced module
//   test-mode-errors
//       wrong values (the native host's line, or the page's for a NUL), a
//       wait for a key the script does not give, an --until end: each at
//       once, as the native host reports them
//   start-gesture
//       the start control with the program's name; the click starts the
//       sound before any key reaches the PC, and the tune's first samples
//       are the native --wav's
//   intro-paced
//       the set-up screen, then after Enter the title, at 4:3 in whole
//       steps; the screenshot button's PNG; fullscreen by F11 and Alt+Enter;
//       the pause (virtual time and the sound stop); M mutes; virtual time
//       following the wall clock and the audio clock running; Tab held runs
//       it fast, and paced again once let go
//   keyboard-access
//       keys reach the PC only while the picture has the focus; Tab leaves
//       it only when paused (running, it is the fast run), Shift+Tab always; names, the live status line
//       and the texts' contrast
//   phone
//       390 x 844 with touch: taps on the start control and the on-screen
//       Enter take the intro to its title, ►► held runs it fast; the picture 4:3 and as wide as
//       the screen; turned on its side, the keys beside the picture
//   load-errors
//       file://, a missing .wasm, a blocked worker, a missing worker.js:
//       each its line on the page; no sound: its own line, and it runs
//   embedded
//       the page with embed=1 in an iframe: the picture and its bar only,
//       and it plays
//   seek
//       seek=40 with keys=0.5:enter starts the paced page in the fire scene,
//       at the frame native --seek 40 reaches, with native's frame hashes
//   bbsad-paced-esc
//       the tune plays without running dry, and Esc ends the advert with
//       its closing line on the page's text screen
//
// From the environment: WEB_DIR (the page), INTRO and BBSAD (the native
// programs), MODULE (moduul.s3m), SCRATCH_DIR (native runs' folders and the
// screenshots the cases take, to be looked at). Exits 77 (skipped) when
// there is no web build.
'use strict';
const assert = require('assert/strict');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { serve, launch, runToEnd, fnv1a, wavData } = require('./browser.js');
const { runInNode } = require('./run_node.js');

const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return process.env[name];
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A page starved of the processor by other tests may run dry once or twice;
// a broken stream runs dry at every frame. (The bench counts underruns.)
const kFewUnderruns = 3;

// A native run in a folder of its own (it writes MIDAS.CFG there).
function nativeRun(name, program, args, extraEnv = {}) {
  const dir = path.join(env('SCRATCH_DIR'), name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(env('MODULE'), path.join(dir, 'moduul.s3m'));
  const r = spawnSync(env(program.toUpperCase()), args, { cwd: dir, encoding: 'utf8', env: { ...process.env, ...extraEnv } });
  if (r.error) throw r.error;
  const file = (f) => fs.readFileSync(path.join(dir, f), 'utf8');
  return { code: r.status, stderr: r.stderr, dir, file };
}
const headless = (name, program, args) => nativeRun(name, program, ['--headless', ...args]);

function firstDifference(a, b) {
  const la = a.split('\n'), lb = b.split('\n');
  for (let i = 0; i < Math.max(la.length, lb.length); ++i)
    if (la[i] !== lb[i]) return `line ${i + 1}: page "${la[i]}" native "${lb[i]}"`;
  return 'none';
}

function shotPath(name) {
  fs.mkdirSync(env('SCRATCH_DIR'), { recursive: true });
  return path.join(env('SCRATCH_DIR'), name);
}

// A browser and the page's server for fn(page, url, browser); the page
// must throw nothing.
async function withPage(fn, { serveOptions, viewport, webgl = false } = {}) {
  const server = await serve(env('WEB_DIR'), serveOptions);
  const { browser, close } = await launch({ webgl });
  try {
    const page = await browser.newPage();
    if (viewport) await page.setViewport(viewport);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await fn(page, server.url, browser);
    assert.deepEqual(errors, [], 'the page threw');
  } finally {
    await close();
    server.close();
  }
}

// The paced page at url, started by a click on its start control.
async function start(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.pcweb.state === 'ready', { timeout: 60000, polling: 50 });
  await page.click('#go');
  await page.waitForFunction(() => ['running', 'seeking'].includes(window.pcweb.state), { timeout: 10000, polling: 20 });
}

async function matchesNative(program, keys) {
  const withWav = headless(`${program}-wav`, program, ['--keys', keys, '--frame-hashes', 'hashes', '--wav', 'out.wav']);
  const plain = headless(`${program}-plain`, program, ['--keys', keys, '--frame-hashes', 'hashes', '--text', 'text']);
  assert.equal(plain.code, 0, plain.stderr);
  await withPage(async (page, url) => {
    const r = await runToEnd(page, `${url}?program=${program}&keys=${keys}&hashes=1&samples=1`);
    assert.equal(r.code, plain.code, r.error);
    const hashes = plain.file('hashes');
    assert.ok(r.hashes === hashes, `frame hashes differ (${r.frames} frames in the page, ` +
              `${hashes.split('\n').length - 1} natively); first difference: ${firstDifference(r.hashes, hashes)}`);
    assert.equal(r.text, plain.file('text'));
    // The page's paced module is the same program built to sleep: run
    // unpaced (in node), it gives the same run.
    const same = await runInNode(env('WEB_DIR'), program, ['--keys', keys], { paced_module: true });
    assert.ok(same.hashes === hashes, 'the paced module\'s frame hashes differ');
    assert.deepEqual(same.samples, r.samples, 'the paced module\'s samples');
    // The samples are compared with a --wav run that saw the same screens:
    // a native host that lists a device of its own for --wav on the sound
    // kit's set-up screen (the page lists none) runs another program.
    if (withWav.file('hashes') === hashes) {
      const data = wavData(path.join(withWav.dir, 'out.wav'));
      assert.equal(r.samples.bytes, data.length, 'the number of sample bytes');
      assert.equal(r.samples.fnv, fnv1a(data), 'the samples');
      console.log(`${program}: ${r.frames} frames and ${data.length} bytes of sound as natively`);
    } else {
      console.log(`${program}: ${r.frames} frames as natively; the native --wav run lists a sound device ` +
                  'of its host on the set-up screen, so its samples are not the page\'s to compare');
    }
  });
}

// The native host's error line for a wrong command line, without the
// program's name before it.
function nativeError(name, program, args) {
  const r = headless(name, program, args);
  assert.equal(r.code, 2, r.stderr);
  return r.stderr.trim().replace(`${program}: `, '');
}

async function testModeErrors() {
  const starved = headless('starved', 'intro', ['--frame-hashes', 'hashes']);
  const until = headless('until', 'bbsad', ['--until', '1.5', '--frame-hashes', 'hashes']);
  assert.equal(starved.code, 3);
  const cases = [
    { what: 'a wrong key script', query: 'program=bbsad&keys=0.5:nokey', code: 2,
      error: nativeError('bad-keys', 'bbsad', ['--keys', '0.5:nokey']) },
    { what: 'a wrong end time', query: 'program=bbsad&until=soon', code: 2,
      error: nativeError('bad-until', 'bbsad', ['--until', 'soon']) },
    { what: 'an empty end time', query: 'program=bbsad&until=', code: 2,
      error: nativeError('empty-until', 'bbsad', ['--until', '']) },
    { what: 'a NUL in a value', query: 'program=bbsad&until=2%00x', code: 2, error: 'until: the value holds a NUL byte' },
    { what: 'a show with no end', query: 'program=bbsad&hashes=1', code: 2,
      error: nativeError('no-end', 'bbsad', []) },
    { what: 'a wait for a key the script does not give', query: 'program=intro&hashes=1', code: starved.code,
      error: /waits for a key/, hashes: starved.file('hashes') },
    { what: 'the until time', query: 'program=bbsad&until=1.5&hashes=1', code: until.code, error: '',
      hashes: until.file('hashes') },
  ];
  await withPage(async (page, url) => {
    for (const c of cases) {
      const r = await runToEnd(page, `${url}?${c.query}`, 20000);
      assert.equal(r.code, c.code, c.what);
      if (c.error instanceof RegExp) assert.match(r.error, c.error, c.what);
      else assert.equal(r.error, c.error, c.what);
      if (c.hashes) assert.equal(r.hashes, c.hashes, c.what);
    }
  });
}

async function startGesture() {
  const native = headless('gesture-wav', 'bbsad', ['--until', '2', '--wav', 'out.wav']);
  assert.equal(native.code, 0, native.stderr);
  await withPage(async (page, url) => {
    await page.goto(`${url}?program=bbsad`);
    await page.waitForFunction(() => window.pcweb.state === 'ready', { timeout: 60000, polling: 50 });
    const control = await page.evaluate(() => ({
      name: document.getElementById('name').textContent, go: document.getElementById('go').textContent,
      shown: !document.getElementById('start').hidden, progress: document.getElementById('progress-text').textContent,
    }));
    assert.deepEqual(control, { name: 'bbsad', go: 'Click, tap or press a key to start', shown: true,
                                progress: control.progress });
    assert.match(control.progress, /^Loading (\d+\.\d) of \1 MB$/, 'the progress bar counted every byte');
    assert.equal(await page.evaluate(() => window.pcweb.stats.virtual_s), 0, 'nothing runs before the gesture');
    await page.click('#go');
    await page.waitForFunction(() => window.pcweb.stats.audio && window.pcweb.stats.audio.played_s > 1 &&
                               window.pcweb.first_samples, { timeout: 20000, polling: 50 });
    const first = await page.evaluate(() => ({ rate_hz: window.pcweb.first_samples.rate_hz,
                                               lr: Array.from(window.pcweb.first_samples.lr) }));
    const wav = path.join(native.dir, 'out.wav');
    const data = wavData(wav);
    assert.equal(first.rate_hz, fs.readFileSync(wav).readUInt32LE(24), 'the rate of the WAV\'s fmt chunk');
    const n = first.lr.length;
    assert.ok(n >= 16384, `${n / 2} frames of sound kept`);
    for (let i = 0; i < n; ++i) {
      const native_i = data.readInt16LE(i * 2);
      if (Math.round(first.lr[i] * 32768) !== native_i)
        assert.fail(`sample ${i} (frame ${i >> 1}): page ${first.lr[i] * 32768}, native ${native_i}`);
    }
    assert.ok(data.subarray(0, n * 2).some((b) => b !== 0), 'the compared start of the tune is not silence');
  });
}

// The canvas on the page, and the picture the machine sent last.
async function canvasShape(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] > 48) ++lit;
    return { picture: window.pcweb.picture, shownWidth: r.width, shownHeight: r.height, pixels: [c.width, c.height],
             lit: lit / (c.width * c.height), ratio: window.devicePixelRatio };
  });
}

// 4:3 on the screen, the canvas one device pixel for each of its own; in
// whole steps of 320 x 240 when whole is true.
function assertFourByThree(shape, whole) {
  const [w, h] = shape.pixels;
  assert.equal(w * 3, h * 4, `the canvas is ${w} x ${h}`);
  assert.ok(Math.abs(shape.shownWidth * shape.ratio - w) < 1, 'a device pixel for each of the canvas\'s');
  if (whole) assert.ok(w % 320 === 0, `${w} px wide: not a whole step of 320`);
}

// Until the machine's virtual time (reported ten times a second) reaches t.
async function waitVirtual(page, virtual_s) {
  await page.waitForFunction((t) => window.pcweb.stats.virtual_s >= t, { timeout: 60000, polling: 20 }, virtual_s);
}

const clocks = (page) => page.evaluate(() => ({ virtual_s: window.pcweb.stats.virtual_s, audio: window.pcweb.stats.audio }));

async function introPaced() {
  await withPage(async (page, url) => {
    await start(page, `${url}?program=intro`);
    await page.waitForFunction(() => window.pcweb.picture, { timeout: 10000, polling: 20 });
    const setup = await canvasShape(page);
    assert.deepEqual(setup.picture, { width: 720, height: 400 }, 'the set-up screen is text mode');
    assertFourByThree(setup, true);
    assert.ok(setup.lit > 0.5, 'the set-up screen is drawn');
    await page.screenshot({ path: shotPath('intro-setup.png') });

    await page.keyboard.press('Enter');
    const pressed = (await clocks(page)).virtual_s;
    const wall0 = Date.now();
    // The title is whole from about 1.5 s after the set-up screen until 4.7 s.
    await waitVirtual(page, pressed + 2.6);
    const title = await canvasShape(page);
    await page.screenshot({ path: shotPath('intro-title.png') });
    assert.deepEqual(title.picture, { width: 320, height: 200 }, 'the title is mode 13h');
    assertFourByThree(title, true);
    assert.ok(title.lit > 0.03, 'the title is drawn');

    // The Screenshot button: the picture as the machine shows it, a PNG.
    const downloads = shotPath('downloads');
    fs.rmSync(downloads, { recursive: true, force: true });
    const cdp = await page.browser().target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.click('#shot');
    const png = path.join(downloads, 'intro-shot-001.png');
    for (let i = 0; i < 100 && !fs.existsSync(png); ++i) await sleep(50);
    const head = fs.readFileSync(png);
    assert.equal(head.toString('latin1', 1, 4), 'PNG');
    assert.deepEqual([head.readUInt32BE(16), head.readUInt32BE(20)], [320, 200], 'the screenshot\'s size');

    // Fullscreen, by F11 and by Alt+Enter: the largest whole step that fits
    // beside the bar.
    await page.focus('#screen');
    for (const press of [() => page.keyboard.press('F11'),
                         async () => { await page.keyboard.down('Alt'); await page.keyboard.press('Enter'); await page.keyboard.up('Alt'); }]) {
      await press();
      await page.waitForFunction(() => document.fullscreenElement?.id === 'player', { timeout: 5000 });
      await sleep(200);
      const full = await canvasShape(page);
      const room = await page.evaluate(() => [window.innerWidth, document.getElementById('stage').clientHeight]);
      assertFourByThree(full, false);
      const most = Math.min(room[0] / 320, room[1] / 240);
      assert.ok(full.pixels[0] >= 320 * Math.floor(most) && full.pixels[0] <= 320 * most,
                `${full.pixels[0]} px wide in ${room.join(' x ')}`);
      await press();
      await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 });
    }

    // Paced: virtual time follows the wall clock, and the audio clock runs.
    const a = await clocks(page);
    const wallA = Date.now();
    await sleep(1500);
    const b = await clocks(page);
    const rate = (b.virtual_s - a.virtual_s) / ((Date.now() - wallA) / 1000);
    assert.ok(rate > 0.5 && rate < 1.1, `virtual time ran ${rate.toFixed(3)} x the wall clock`);
    assert.ok(a.virtual_s - pressed < (wallA - wall0) / 1000 + 0.5, 'virtual time never runs ahead of the wall clock');
    assert.ok(a.audio && b.audio, 'the audio runs');
    assert.ok(b.audio.context_time > a.audio.context_time, 'the audio clock runs');
    assert.ok(b.audio.underruns < kFewUnderruns, `${b.audio.underruns} underruns`);

    // The Pause key: "Paused" over the picture, virtual time stands; the
    // key again goes on.
    await page.keyboard.press('Pause');
    await page.waitForFunction(() => window.pcweb.paused, { timeout: 2000 });
    assert.equal(await page.$eval('#veil', (e) => (e.hidden ? '' : e.textContent.trim())), 'Paused');
    await sleep(300);
    const p1 = await clocks(page);
    await sleep(1000);
    const p2 = await clocks(page);
    assert.equal(p2.virtual_s, p1.virtual_s, 'virtual time stands while paused');
    await page.screenshot({ path: shotPath('intro-paused.png') });
    await page.click('#pause');  // the button, as the key
    await waitVirtual(page, p2.virtual_s + 0.5);
    assert.equal(await page.$eval('#veil', (e) => e.hidden), true);

    // M mutes and unmutes; the machine's sound goes on all the same.
    await page.focus('#screen');
    await page.keyboard.press('KeyM');
    assert.deepEqual(await page.evaluate(() => [window.pcweb.muted, document.getElementById('mute').getAttribute('aria-pressed')]),
                     [true, 'true']);
    await page.keyboard.press('KeyM');
    assert.equal(await page.evaluate(() => window.pcweb.muted), false);

    // Tab held runs the machine fast, ►► in the corner; let go, virtual
    // time follows the wall clock again.
    const f1 = await clocks(page);
    const wallF = Date.now();
    await page.keyboard.down('Tab');
    await page.waitForFunction(() => !document.getElementById('fast-mark').hidden, { timeout: 2000 });
    await sleep(150);  // the whole intro takes about a second fast
    await page.screenshot({ path: shotPath('intro-fast.png') });
    await page.keyboard.up('Tab');
    await page.waitForFunction(() => document.getElementById('fast-mark').hidden, { timeout: 2000 });
    await sleep(300);
    const f2 = await clocks(page);
    const fast = (f2.virtual_s - f1.virtual_s) / ((Date.now() - wallF) / 1000);
    assert.ok(fast > 2, `Tab held: virtual time ran ${fast.toFixed(2)} x the wall clock`);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'Tab held left the picture');
    const wallG = Date.now();
    await sleep(1200);
    const f3 = await clocks(page);
    const after = (f3.virtual_s - f2.virtual_s) / ((Date.now() - wallG) / 1000);
    assert.ok(after > 0.5 && after < 1.1, `after Tab, virtual time ran ${after.toFixed(3)} x the wall clock`);
  }, { viewport: { width: 1280, height: 800 } });
}

// Relative luminance contrast (WCAG 2) of an element's text against the
// first solid background behind it.
function contrastOf(page, selector) {
  return page.$eval(selector, (e) => {
    const rgb = (s) => s.match(/[\d.]+/g).map(Number);
    const lum = ([r, g, b]) => {
      const lin = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    let back = e;
    while (back && (rgb(getComputedStyle(back).backgroundColor)[3] ?? 1) === 0) back = back.parentElement;
    const fg = lum(rgb(getComputedStyle(e).color)), bg = lum(rgb(back ? getComputedStyle(back).backgroundColor : 'rgb(255,255,255)'));
    return (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
  });
}

async function keyboardAccess() {
  await withPage(async (page, url) => {
    await page.goto(`${url}?program=intro`);
    await page.waitForFunction(() => window.pcweb.state === 'ready', { timeout: 60000, polling: 50 });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'go', 'the start control has the focus');
    await page.keyboard.press('Space');  // a key starts
    await page.waitForFunction(() => window.pcweb.state === 'running' && window.pcweb.picture, { timeout: 10000, polling: 20 });
    const focus = () => page.evaluate(() => document.activeElement.id);
    assert.equal(await focus(), 'screen', 'the picture has the focus once started');
    const names = await page.evaluate(() => ({
      canvas: document.getElementById('screen').getAttribute('aria-label'),
      live: document.getElementById('status').getAttribute('aria-live'),
      status: document.getElementById('status').textContent,
    }));
    assert.match(names.canvas, /^intro: /, 'the picture has a name');
    assert.deepEqual([names.live, names.status], ['polite', 'intro: running']);
    for (const selector of ['#status', '#clock', '#keys-line', '#mute', '#info a', '#info a.current'])
      assert.ok(await contrastOf(page, selector) >= 4.5, `${selector}: contrast ${await contrastOf(page, selector)}`);

    // Without the focus, Enter does not reach the PC: the set-up screen stays.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Enter');
    const v = (await clocks(page)).virtual_s;
    await waitVirtual(page, v + 2.5);
    assert.deepEqual(await page.evaluate(() => window.pcweb.picture), { width: 720, height: 400 }, 'Enter reached the PC');
    // Tab stays in the picture while the program runs; Shift+Tab leaves.
    await page.click('#screen');
    await page.keyboard.press('Tab');
    assert.equal(await focus(), 'screen', 'Tab left the running picture');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.notEqual(await focus(), 'screen', 'Shift+Tab stayed');
    // Paused, Tab leaves it for the bar.
    await page.focus('#screen');
    await page.keyboard.press('Pause');
    await page.keyboard.press('Tab');
    assert.equal(await focus(), 'mute', 'Tab while paused');
    for (const selector of ['#mute', '#pause'])
      assert.ok(await contrastOf(page, selector) >= 4.5, `${selector}: contrast ${await contrastOf(page, selector)}`);
  });
}

async function phone() {
  const portrait = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 };
  await withPage(async (page, url) => {
    await page.goto(`${url}?program=intro`);
    await page.waitForFunction(() => window.pcweb.state === 'ready', { timeout: 60000, polling: 50 });
    await page.screenshot({ path: shotPath('phone-start.png') });
    const tapOn = async (selector) => {
      const box = await (await page.$(selector)).boundingBox();
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    };
    await tapOn('#frame');  // a tap on the picture starts
    await page.waitForFunction(() => window.pcweb.state === 'running' && window.pcweb.picture, { timeout: 10000, polling: 20 });
    const setup = await canvasShape(page);
    assertFourByThree(setup, false);
    assert.ok(Math.abs(setup.shownWidth - 390) < 1, `the picture is ${setup.shownWidth} wide on a 390 wide screen`);
    const keys = await page.$$eval('.key', (all) => all.map((k) => {
      const r = k.getBoundingClientRect();
      return { code: k.dataset.code, w: r.width, h: r.height, top: r.top };
    }));
    assert.deepEqual(keys.map((k) => k.code).sort(), ['ArrowDown', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'Enter', 'Escape', 'Tab']);
    for (const k of keys) assert.ok(k.w >= 48 && k.h >= 48 && k.top >= setup.shownHeight, `${k.code}: ${JSON.stringify(k)}`);

    await tapOn('.key[data-code=Enter]');
    const pressed = (await clocks(page)).virtual_s;
    await waitVirtual(page, pressed + 2.6);
    const title = await canvasShape(page);
    assert.deepEqual(title.picture, { width: 320, height: 200 }, 'the tap on Enter reached the set-up screen');
    assert.ok(title.lit > 0.03, 'the title is drawn');
    await page.screenshot({ path: shotPath('phone-portrait.png') });

    // ►► held under a thumb runs the machine fast.
    const box = await (await page.$('.key[data-code=Tab]')).boundingBox();
    const f1 = await clocks(page);
    const wallF = Date.now();
    const thumb = await page.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForFunction(() => window.pcweb.fast, { timeout: 2000 });
    await sleep(150);
    await thumb.end();
    await page.waitForFunction(() => !window.pcweb.fast, { timeout: 2000 });
    await sleep(300);
    const f2 = await clocks(page);
    const fast = (f2.virtual_s - f1.virtual_s) / ((Date.now() - wallF) / 1000);
    assert.ok(fast > 2, `►► held: virtual time ran ${fast.toFixed(2)} x the wall clock`);

    await page.setViewport({ ...portrait, width: portrait.height, height: portrait.width });
    await sleep(300);
    const side = await canvasShape(page);
    assertFourByThree(side, false);
    const beside = await page.evaluate(() => {
      const f = document.getElementById('frame').getBoundingClientRect();
      return [...document.querySelectorAll('.key')].every((k) => {
        const r = k.getBoundingClientRect();
        return r.right <= f.left || r.left >= f.right;
      });
    });
    assert.ok(beside, 'on its side, the keys are beside the picture');
    await page.screenshot({ path: shotPath('phone-landscape.png') });
  }, { viewport: portrait });
}

async function loadErrors() {
  const cases = [
    { what: 'file://', url: () => `file://${path.resolve(env('WEB_DIR'), 'index.html')}?program=bbsad`,
      line: /^This page is opened as a file \(file:\/\/\): open it through a web server: \.\/setup\.sh web, or any static server\.$/ },
    { what: 'a missing .wasm', serve: { missing: ['intro.wasm'] },
      line: /^intro\.wasm is missing \(the server answered 404 Not Found\): copy all of the page's files/ },
    { what: 'a blocked worker', serve: { headers: { 'Content-Security-Policy': "worker-src 'none'" } },
      line: /^The browser would not start the page's worker \(worker\.js: blocked by the site's Content-Security-Policy/ },
    { what: 'a missing worker.js', serve: { missing: ['worker.js'] },
      line: /^worker\.js could not start \(the server answered 404 Not Found\)/ },
  ];
  for (const c of cases) {
    await withPage(async (page, url) => {
      await page.goto(c.url ? c.url() : `${url}?program=intro`);
      await page.waitForFunction(() => window.pcweb.state === 'failed', { timeout: 20000, polling: 50 });
      const shown = await page.evaluate(() => ({
        line: document.getElementById('message').hidden ? '' : document.getElementById('message-text').textContent,
        start: !document.getElementById('start').hidden,
      }));
      assert.match(shown.line, c.line, c.what);
      assert.equal(shown.start, false, `${c.what}: no start control`);
    }, { serveOptions: c.serve });
  }
  // No sound (the worklet's file refused): said once, in its own line,
  // and the program runs on silent.
  await withPage(async (page, url) => {
    await start(page, `${url}?program=bbsad`);
    await waitVirtual(page, 1.5);
    const lines = await page.evaluate(() => ['notice', 'status'].map((id) => document.getElementById(id).textContent));
    assert.match(lines[0], /^No sound: audio\.js did not load: .*; the program runs silent\.$/);
    assert.equal(lines[1], 'bbsad: running');
  }, { serveOptions: { missing: ['audio.js'] } });
}

async function embedded() {
  const outer = '<!doctype html><title>A site</title><body style="margin:0;background:#345">' +
                '<p style="color:#fff">A site around the player</p>' +
                '<iframe id="player" src="index.html?program=bbsad&embed=1" width="640" height="520" ' +
                'style="border:0" allow="fullscreen; autoplay"></iframe></body>';
  await withPage(async (page, url) => {
    await page.goto(`${url}site.html`);
    const frame = await (await page.$('#player')).contentFrame();
    await frame.waitForFunction(() => window.pcweb && window.pcweb.state === 'ready', { timeout: 60000, polling: 50 });
    const shown = await frame.evaluate(() => ['info', 'bar', 'start'].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return r.width > 0 && r.height > 0;
    }));
    assert.deepEqual(shown, [false, true, true], 'the programs\' links and keys line, the bar, the start control');
    await frame.click('#go');
    await frame.waitForFunction(() => window.pcweb.stats.virtual_s > 1.5 && window.pcweb.stats.audio?.played_s > 0.5,
                                { timeout: 20000, polling: 50 });
    const fits = await frame.evaluate(() => {
      const f = document.getElementById('frame').getBoundingClientRect();
      const b = document.getElementById('bar').getBoundingClientRect();
      return f.width <= innerWidth && b.bottom <= innerHeight + 0.5 && f.width / f.height;
    });
    assert.ok(Math.abs(fits - 4 / 3) < 0.01, 'the picture and the bar fit the frame at 4:3');
    await page.screenshot({ path: shotPath('embedded.png') });
  }, { serveOptions: { extra: { 'site.html': outer } }, viewport: { width: 800, height: 640 } });
}

async function seekTo() {
  const keys = '0.5:enter', until = '40.5';
  // Natively: the window (on SDL's dummy drivers) seeking, and a headless
  // run to the same end.
  const dummy = { SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy' };
  const window = nativeRun('seek-window', 'intro', ['--keys', keys, '--start-time', '12:00:00', '--seek', '40',
                                                    '--until', until, '--log', 'log.json'], dummy);
  assert.equal(window.code, 0, window.stderr);
  const end = window.file('log.json').split('\n').find((l) => l.includes('"event":"seek-end"'));
  assert.ok(end, 'the native window logs the seek\'s end');
  const seekFrame = Number(JSON.parse(end).frame);
  const full = headless('seek-full', 'intro', ['--keys', keys, '--until', until, '--frame-hashes', 'hashes']);
  assert.equal(full.code, 0, full.stderr);
  await withPage(async (page, url) => {
    await start(page, `${url}?program=intro&keys=${keys}&seek=40&until=${until}&hashes=1&start-time=12:00:00`);
    await page.waitForFunction(() => window.pcweb.seek && window.pcweb.seek.picture_s !== null, { timeout: 60000, polling: 20 });
    await page.screenshot({ path: shotPath('seek-fire.png') });
    const r = await page.evaluate(async () => {
      while (!window.pcweb.result) await new Promise((resolve) => setTimeout(resolve, 50));
      return { result: window.pcweb.result, seek: window.pcweb.seek };
    });
    assert.equal(r.result.code, 0, r.result.error);
    assert.equal(r.seek.frame, seekFrame, 'the seek ends at native\'s frame');
    assert.equal(r.result.seek_frame, seekFrame);
    const hashes = full.file('hashes');
    assert.ok(r.result.hashes === hashes, `frame hashes differ: ${firstDifference(r.result.hashes, hashes)}`);
    // The picture shown at the seek's end is native's frame of that moment.
    const line = hashes.split('\n').find((l) => l.startsWith(`${seekFrame} `));
    assert.equal(r.seek.hash, line.split(' ')[2], `the picture at the seek's end (${line})`);
    assert.ok(r.seek.picture_s >= Number(line.split(' ')[1]), 'a picture from the seek\'s end on is drawn');
  }, { viewport: { width: 1280, height: 800 } });
}

// The monitor's look: where WebGL is drawn by the processor (headless here)
// the page says it shows the plain picture; with webgl=1 it draws the look
// over the picture, the raster's lines as beams with dark gaps between.
async function look() {
  await withPage(async (page, url) => {
    await page.goto(`${url}?program=bbsad&look=crt`);
    await page.waitForFunction(() => window.pcweb.state === 'ready', { timeout: 60000, polling: 50 });
    const plain = await page.evaluate(() => ({ look: window.pcweb.look, note: document.getElementById('look-note').hidden,
                                               chosen: document.getElementById('look').value }));
    assert.deepEqual(plain, { look: 'plain', note: false, chosen: 'plain' }, 'the plain picture, and a line saying so');
  });
  await withPage(async (page, url) => {
    await start(page, `${url}?program=bbsad&look=crt&webgl=1`);
    await waitVirtual(page, 3);
    const beams = await page.evaluate(() => {
      const over = document.querySelector('canvas.look');
      const c = document.createElement('canvas');
      c.width = over.width;
      c.height = over.height;
      const g = c.getContext('2d');
      g.drawImage(over, 0, 0);
      // Down a column of the advert's green field: light and dark rows in
      // turn, the line pitch height / 400 apart.
      const x = Math.floor(over.width * 0.3), rows = [];
      for (let y = Math.floor(over.height * 0.05); y < over.height * 0.15; ++y) rows.push(g.getImageData(x, y, 1, 1).data[1]);
      return { look: window.pcweb.look, height: over.height, hidden: over.hidden, min: Math.min(...rows), max: Math.max(...rows) };
    });
    assert.equal(beams.look, 'crt');
    assert.equal(beams.hidden, false);
    assert.ok(beams.height >= 1200, `the picture has room for the lines (${beams.height} rows)`);
    await page.screenshot({ path: shotPath('look-crt.png') });
    // The plain picture's field is one colour; the beams' light falls off
    // into the gaps between them.
    assert.ok(beams.max - beams.min >= 12, `beams and gaps (${beams.min} to ${beams.max})`);
    // Back to plain: the look's canvas goes.
    await page.select('#look', 'plain');
    assert.equal(await page.evaluate(() => document.querySelector('canvas.look').hidden && window.pcweb.look), 'plain');
  }, { webgl: true, viewport: { width: 1700, height: 1400 } });
}

async function bbsadPacedEsc() {
  await withPage(async (page, url) => {
    await start(page, `${url}?program=bbsad`);
    await sleep(2500);
    const a = await clocks(page);
    await sleep(1000);
    const b = await clocks(page);
    assert.ok(a.audio && a.audio.played_s > 0.5, `the tune plays (${JSON.stringify(a.audio)})`);
    assert.ok(b.audio.played_s > a.audio.played_s + 0.5, 'and goes on playing');
    assert.ok(b.audio.underruns < kFewUnderruns, `without running dry (${b.audio.underruns} underruns)`);
    assert.ok(b.audio.context_time > a.audio.context_time);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.pcweb.result, { timeout: 60000, polling: 100 });
    await sleep(300);  // the picture after the end
    const r = await page.evaluate(() => window.pcweb.result);
    assert.equal(r.code, 0, r.error);
    assert.match(r.closing, /^FUNGOLATRIUM BBS: \+44-1632-960471/);
    const shown = await page.$eval('#text', (e) => (e.hidden ? '' : e.textContent));
    assert.equal(shown, r.closing, 'the closing line is on the page\'s text screen');
    await page.screenshot({ path: shotPath('bbsad-end.png') });
  });
}

const cases = {
  'intro-matches-native': () => matchesNative('intro', '0.5:enter'),
  'bbsad-matches-native': () => matchesNative('bbsad', '20:esc'),
  'test-mode-errors': testModeErrors,
  'start-gesture': startGesture,
  'intro-paced': introPaced,
  'keyboard-access': keyboardAccess,
  phone,
  'load-errors': loadErrors,
  embedded,
  seek: seekTo,
  'bbsad-paced-esc': bbsadPacedEsc,
  look,
};

(async () => {
  const name = process.argv[2];
  if (!cases[name]) {
    console.error(`page_test.js: no case '${name}' (${Object.keys(cases).join(', ')})`);
    process.exit(2);
  }
  if (!fs.existsSync(path.join(env('WEB_DIR'), 'index.html'))) {
    console.log(`skipped: no web build in ${env('WEB_DIR')} (host/web/build.sh)`);
    process.exit(77);
  }
  await cases[name]();
  console.log(`${name}: passed`);
})().catch((e) => {
  console.error(e && e.stack || e);
  process.exit(1);
});
