// The page in headless Chromium, one case a run (CTest runs each as a test
// of its own): node page_test.js CASE
//
//   intro-matches-native, bbsad-matches-native
//       the page's test mode gives the native headless host's frame hash
//       lines, text screen and exit code for the same key script, and the
//       same samples as its --wav; so does the page's paced module
//   test-mode-errors
//       a wrong key script or end time (the native host's error line), a
//       wait for a key the script does not give, and an --until end, each
//       as the native host reports them
//   intro-paced
//       the set-up screen, then after Enter the title, in a 4:3 canvas
//       scaled by whole steps; the screenshot button's PNG; F11's
//       fullscreen; virtual time following the wall clock and the page's
//       audio clock running
//   bbsad-paced-esc
//       the tune plays without running dry, and Esc ends the advert with
//       its closing line on the page's text screen
//
// From the environment: WEB_DIR (the page), INTRO and BBSAD (the native
// programs), MODULE (moduul.s3m), SCRATCH_DIR (native runs' folders and the
// screenshots the paced cases take, to be looked at). Exits 77 (skipped)
// when there is no web build.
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

// A native headless run in a folder of its own (it writes MIDAS.CFG there).
function nativeRun(name, program, args) {
  const dir = path.join(env('SCRATCH_DIR'), name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.copyFileSync(env('MODULE'), path.join(dir, 'moduul.s3m'));
  const r = spawnSync(env(program.toUpperCase()), ['--headless', ...args], { cwd: dir, encoding: 'utf8' });
  if (r.error) throw r.error;
  const file = (f) => fs.readFileSync(path.join(dir, f), 'utf8');
  return { code: r.status, stderr: r.stderr, dir, file };
}

function firstDifference(a, b) {
  const la = a.split('\n'), lb = b.split('\n');
  for (let i = 0; i < Math.max(la.length, lb.length); ++i)
    if (la[i] !== lb[i]) return `line ${i + 1}: page "${la[i]}" native "${lb[i]}"`;
  return 'none';
}

async function withPage(fn) {
  const server = await serve(env('WEB_DIR'));
  const { browser, close } = await launch();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await fn(page, server.url);
    assert.deepEqual(errors, [], 'the page threw');
  } finally {
    await close();
    server.close();
  }
}

async function matchesNative(program, keys) {
  const withWav = nativeRun(`${program}-wav`, program, ['--keys', keys, '--frame-hashes', 'hashes', '--wav', 'out.wav']);
  const plain = nativeRun(`${program}-plain`, program, ['--keys', keys, '--frame-hashes', 'hashes', '--text', 'text']);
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
    const same = await runInNode(env('WEB_DIR'), program, keys, '', { paced_module: true });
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
  const r = nativeRun(name, program, args);
  assert.equal(r.code, 2, r.stderr);
  return r.stderr.trim().replace(`${program}: `, '');
}

async function testModeErrors() {
  const starved = nativeRun('starved', 'intro', ['--frame-hashes', 'hashes']);
  const until = nativeRun('until', 'bbsad', ['--until', '1.5', '--frame-hashes', 'hashes']);
  const cases = [
    { what: 'a wrong key script', query: 'program=bbsad&keys=0.5:nokey', code: 2,
      error: nativeError('bad-keys', 'bbsad', ['--keys', '0.5:nokey']) },
    { what: 'a wrong end time', query: 'program=bbsad&until=soon', code: 2,
      error: nativeError('bad-until', 'bbsad', ['--until', 'soon']) },
    { what: 'a wait for a key the script does not give', query: 'program=intro&hashes=1', code: starved.code,
      error: /waits for a key/, hashes: starved.file('hashes') },
    { what: 'the until time', query: 'program=bbsad&until=1.5&hashes=1', code: until.code, error: '',
      hashes: until.file('hashes') },
    { what: 'an empty end time', query: 'program=bbsad&until=', code: 2,
      error: nativeError('empty-until', 'bbsad', ['--until', '']) },
    { what: 'a show with no end', query: 'program=bbsad&hashes=1', code: 2,
      error: nativeError('no-end', 'bbsad', []) },
  ];
  assert.equal(starved.code, 3);
  await withPage(async (page, url) => {
    for (const c of cases) {
      const r = await runToEnd(page, `${url}?${c.query}`);
      assert.equal(r.code, c.code, c.what);
      if (c.error instanceof RegExp) assert.match(r.error, c.error, c.what);
      else assert.equal(r.error, c.error, c.what);
      if (c.hashes) assert.equal(r.hashes, c.hashes, c.what);
    }
  });
}

// The canvas: its picture's size, and its size on the page at 4:3 in whole
// steps of 320 x 240.
async function canvasShape(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] > 48) ++lit;
    return { width: c.width, height: c.height, shownWidth: r.width, shownHeight: r.height, lit };
  });
}

function assertFourByThree(shape) {
  const scale = shape.shownWidth / 320;
  assert.ok(Number.isInteger(scale) && scale >= 1, `shown ${shape.shownWidth} wide`);
  assert.equal(shape.shownHeight, 240 * scale);
}

// Until a picture of at least that virtual time is shown (a picture that
// stays the same is not sent again: shown_s stays at its first frame).
async function waitShown(page, virtual_s) {
  await page.waitForFunction((t) => window.pcweb.pictures.length > 0 &&
                             window.pcweb.shown_s >= t, { timeout: 60000, polling: 50 }, virtual_s);
}

// Until the machine's virtual time (reported ten times a second) reaches t.
async function waitVirtual(page, virtual_s) {
  await page.waitForFunction((t) => window.pcweb.stats.virtual_s >= t, { timeout: 60000, polling: 20 }, virtual_s);
}

const clocks = (page) => page.evaluate(() => ({ virtual_s: window.pcweb.stats.virtual_s, audio: window.pcweb.stats.audio }));

async function introPaced() {
  await withPage(async (page, url) => {
    const shots = env('SCRATCH_DIR');
    fs.mkdirSync(shots, { recursive: true });
    await page.goto(`${url}?program=intro`);
    await waitShown(page, 0.3);
    const setup = await canvasShape(page);
    assert.equal(setup.width, 720, 'the set-up screen is text mode');
    assertFourByThree(setup);
    assert.ok(setup.lit > 10000, 'the set-up screen is drawn');
    await page.screenshot({ path: path.join(shots, 'intro-setup.png') });

    await page.keyboard.press('Enter');
    const pressed = (await clocks(page)).virtual_s;
    const wall0 = Date.now();
    // The title is whole from about 1.5 s after the set-up screen until 4.7 s.
    await waitVirtual(page, pressed + 2.6);
    const title = await canvasShape(page);
    await page.screenshot({ path: path.join(shots, 'intro-title.png') });
    assert.deepEqual([title.width, title.height], [320, 200], 'the title is mode 13h');
    assertFourByThree(title);
    assert.ok(title.lit > 2000, 'the title is drawn');

    // The Screenshot button: the picture as the machine shows it, a PNG.
    const downloads = path.join(shots, 'downloads');
    fs.rmSync(downloads, { recursive: true, force: true });
    const cdp = await page.browser().target().createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.click('#shot');
    const png = path.join(downloads, 'intro-shot-001.png');
    for (let i = 0; i < 100 && !fs.existsSync(png); ++i) await sleep(50);
    const head = fs.readFileSync(png);
    assert.equal(head.toString('latin1', 1, 4), 'PNG');
    assert.deepEqual([head.readUInt32BE(16), head.readUInt32BE(20)], [320, 200], 'the screenshot\'s size');
    // F11: the picture alone on the screen, the largest whole step that fits.
    await page.keyboard.press('F11');
    await page.waitForFunction(() => document.fullscreenElement && document.fullscreenElement.id === 'stage',
                               { timeout: 5000 });
    await sleep(200);
    const full = await canvasShape(page);
    const screen = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
    assertFourByThree(full);
    assert.equal(full.shownWidth / 320, Math.floor(Math.min(screen[0] / 320, screen[1] / 240)));
    await page.keyboard.press('F11');
    await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 });

    const a = await clocks(page);
    const wallA = Date.now();
    await sleep(1500);
    const b = await clocks(page);
    const rate = (b.virtual_s - a.virtual_s) / ((Date.now() - wallA) / 1000);
    assert.ok(rate > 0.5 && rate < 1.1, `virtual time ran ${rate.toFixed(3)} x the wall clock`);
    assert.ok(a.virtual_s - pressed < (wallA - wall0) / 1000 + 0.5, 'virtual time never runs ahead of the wall clock');
    assert.ok(a.audio && b.audio, 'the first key started the audio');
    assert.ok(b.audio.context_time > a.audio.context_time, 'the audio clock runs');
    assert.ok(b.audio.underruns < kFewUnderruns, `${b.audio.underruns} underruns`);
  });
}

async function bbsadPacedEsc() {
  await withPage(async (page, url) => {
    await page.goto(`${url}?program=bbsad`);
    await waitShown(page, 0.2);
    await page.keyboard.press('Enter');  // the first key starts the sound; the advert waits for Esc alone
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
    fs.mkdirSync(env('SCRATCH_DIR'), { recursive: true });
    await page.screenshot({ path: path.join(env('SCRATCH_DIR'), 'bbsad-end.png') });
  });
}

const cases = {
  'intro-matches-native': () => matchesNative('intro', '0.5:enter'),
  'bbsad-matches-native': () => matchesNative('bbsad', '20:esc'),
  'test-mode-errors': testModeErrors,
  'intro-paced': introPaced,
  'bbsad-paced-esc': bbsadPacedEsc,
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
