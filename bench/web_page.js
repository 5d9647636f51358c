// The page's figures, measured in headless Chromium (never a pass/fail test):
//
//   node bench/web_page.js BUILD [PACED_SECONDS]
//
//   paced    intro and bbsad for PACED_SECONDS (60) after the start
//            control's click (and, for the intro, Enter on the set-up
//            screen): virtual time against the wall clock, the audio
//            worklet's underruns, the browser's share of a core (every
//            process of it); beside them the native window (under Xvfb,
//            SDL's dummy audio driver) for as long, when Xvfb is there
//   unpaced  the whole intro in the page's test mode against the native
//            headless run, plain and with frame hashes and samples
//   download the bytes the page fetches for each program (the test modules
//            in test/ are not among them), the time from navigation to the
//            start control and to the module ready, and from the click to
//            the first picture
//
// Needs the web build (host/web/build.sh) and tests/web's npm packages.
// Prints Markdown tables.
'use strict';
const { execFileSync, spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { serve, launch, runToEnd } = require('../tests/web/browser.js');

const build = path.resolve(process.argv[2] || 'build');
const pacedSeconds = Number(process.argv[3] || 60);
const web = path.join(build, 'web');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// CPU seconds of a process and all its descendants, in all and by kind
// (chromium's --type: the renderer, which runs the page and its worker;
// the gpu-process, which composites; utility processes such as audio).
function treeCpu(root) {
  const procs = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8');
      const kind = (cmd.match(/--type=([a-z-]+)/) || [null, 'browser'])[1];
      procs.push({ pid: Number(name), ppid: Number(f[1]), kind, cpu: (Number(f[11]) + Number(f[12])) / ticks });
    } catch {}
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of procs) if (!tree.has(p.pid) && tree.has(p.ppid)) tree.add(p.pid), grew = true;
  }
  const out = { total: 0, kinds: {} };
  for (const p of procs) {
    if (!tree.has(p.pid)) continue;
    out.total += p.cpu;
    out.kinds[p.kind] = (out.kinds[p.kind] || 0) + p.cpu;
  }
  return out;
}

async function paced(url, program) {
  const { browser, close } = await launch();
  try {
    const page = await browser.newPage();
    await page.goto(`${url}?program=${program}`);
    await page.waitForFunction(() => window.pcweb.state === 'ready', { polling: 50 });
    await page.click('#go');
    await page.waitForFunction(() => window.pcweb.pictures.length > 0, { polling: 50 });
    await page.keyboard.press('Enter');  // the intro's set-up screen; bbsad waits for Esc alone
    await sleep(3000);  // the scene under way
    // Virtual time as the worker reports it, with the page's clock at that
    // moment (ten times a second).
    const read = () => page.evaluate(() => ({
      v: window.pcweb.stats.virtual_s, page_ms: window.pcweb.stats.wall_ms, audio: window.pcweb.stats.audio }));
    const pid = browser.process().pid;
    const a = await read(), wallA = performance.now(), cpuA = treeCpu(pid);
    await sleep(pacedSeconds * 1000);
    const b = await read(), wallB = performance.now(), cpuB = treeCpu(pid);
    const wall = (wallB - wallA) / 1000, pageWall = (b.page_ms - a.page_ms) / 1000;
    const au = (x) => x.audio || { underruns: 0, dropped: 0, played_s: 0 };
    return {
      program, wall, pageWall, virtual: b.v - a.v, drift: ((b.v - a.v) / pageWall - 1) * 100,
      underruns: au(b).underruns - au(a).underruns, dropped: au(b).dropped - au(a).dropped,
      played: au(b).played_s - au(a).played_s, share: ((cpuB.total - cpuA.total) / wall) * 100,
      kinds: Object.keys(cpuB.kinds).map((k) => `${k} ${(((cpuB.kinds[k] - (cpuA.kinds[k] || 0)) / wall) * 100).toFixed(1)} %`),
    };
  } finally {
    await close();
  }
}

// The native window for as long, under Xvfb: CPU share from /usr/bin/time.
// SDL's dummy audio driver offers no device, and a stream nobody hears is
// not mixed: bbsad writes its sound to /dev/null so that its tune is
// rendered as in the page (the intro, on No Sound in both, has none).
function nativeWindow(program, display) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb-bench-'));
  fs.copyFileSync(path.join(build, 'run', 'moduul.s3m'), path.join(dir, 'moduul.s3m'));
  const until = String(pacedSeconds + 3);
  const r = spawnSync('/usr/bin/time', ['-f', '%e %U %S', path.join(build, 'run', program),
                                        '--keys', '0.5:enter', '--until', until,
                                        ...(program === 'bbsad' ? ['--wav', '/dev/null'] : [])],
                      { cwd: dir, encoding: 'utf8', env: { ...process.env, DISPLAY: display, SDL_AUDIODRIVER: 'dummy' } });
  fs.rmSync(dir, { recursive: true, force: true });
  const [e, u, s] = r.stderr.trim().split('\n').pop().split(' ').map(Number);
  return { wall: e, share: ((u + s) / e) * 100 };
}

function nativeHeadless(args, reps = 3) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb-bench-'));
  fs.copyFileSync(path.join(build, 'run', 'moduul.s3m'), path.join(dir, 'moduul.s3m'));
  let best = Infinity;
  for (let i = 0; i < reps; ++i) {
    const t = performance.now();
    spawnSync(path.join(build, 'run', 'intro'), ['--headless', '--keys', '0.5:enter', ...args], { cwd: dir });
    best = Math.min(best, performance.now() - t);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  return best;
}

async function unpaced(url, query, reps = 3) {
  const { browser, close } = await launch();
  try {
    let best = Infinity, seconds = 0;
    for (let i = 0; i < reps; ++i) {
      const page = await browser.newPage();
      const r = await runToEnd(page, `${url}?program=intro&keys=0.5:enter${query}`);
      best = Math.min(best, r.run_ms);
      seconds = r.seconds;
      await page.close();
    }
    return { ms: best, seconds };
  } finally {
    await close();
  }
}

async function download(program) {
  const server = await serve(web);
  const { browser, close } = await launch();
  try {
    const best = { control: Infinity, ready: Infinity, picture: Infinity };
    for (let i = 0; i < 3; ++i) {
      const page = await browser.newPage();
      await page.setCacheEnabled(false);
      await page.goto(`${server.url}?program=${program}`);
      await page.waitForFunction(() => window.pcweb.state === 'ready', { polling: 10 });
      await page.click('#go');
      await page.waitForFunction(() => window.pcweb.pictures.length > 0, { polling: 10 });
      const t = await page.evaluate(() => window.pcweb.timing);
      best.control = Math.min(best.control, t.control_ms);
      best.ready = Math.min(best.ready, t.ready_ms);
      best.picture = Math.min(best.picture, t.first_picture_ms - t.gesture_ms);
      await page.close();
    }
    return { bytes: server.sent.bytes / 3, files: [...server.sent.files], ...best };
  } finally {
    await close();
    server.close();
  }
}

(async () => {
  if (!fs.existsSync(path.join(web, 'index.html'))) throw new Error(`no web build in ${web}`);
  const server = await serve(web);
  const out = [];
  out.push(`Chromium headless, ${os.cpus().length} cores (${os.cpus()[0].model}), ${new Date().toISOString().slice(0, 10)}`);

  out.push('', '### Download and start', '',
           '| Program | Files | Bytes (one load) | Navigation to the start control | Navigation to the module ready | Click to the first picture |',
           '|---|---|---|---|---|---|');
  for (const program of ['intro', 'bbsad']) {
    const d = await download(program);
    if (d.files.some(([f]) => f.startsWith('test/'))) throw new Error(`${program}: the page fetched a test module`);
    out.push(`| ${program} | ${d.files.map(([f, n]) => `${f} ${(n / 1024).toFixed(0)} KiB`).join(', ')} | ` +
             `${(d.bytes / 1048576).toFixed(2)} MiB | ${d.control.toFixed(0)} ms | ${d.ready.toFixed(0)} ms | ` +
             `${d.picture.toFixed(0)} ms |`);
  }

  out.push('', '### Unpaced: the whole intro (`--keys 0.5:enter`)', '', '| Run | Page ms | Native ms | Ratio |', '|---|---|---|---|');
  for (const [name, query, args] of [['plain', '', []],
                                     ['frame hashes and samples', '&hashes=1&samples=1', ['--frame-hashes', '/dev/null', '--wav', '/dev/null']]]) {
    const p = await unpaced(server.url, query);
    const n = nativeHeadless(args);
    out.push(`| ${name} (${p.seconds.toFixed(2)} s virtual) | ${p.ms.toFixed(0)} | ${n.toFixed(0)} | ${(p.ms / n).toFixed(2)}x |`);
  }

  let xvfb = null;
  const display = ':97';
  if (fs.existsSync('/usr/bin/Xvfb')) {
    xvfb = spawn('/usr/bin/Xvfb', [display, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    await sleep(1000);
  }
  out.push('', `### Paced, ${pacedSeconds} s after the start (and Enter)`, '',
           '| Program | Virtual s | Page clock s | Virtual against the page clock | Underruns | Dropped frames | Sound played s | Page: share of a core | Native window: share of a core |',
           '|---|---|---|---|---|---|---|---|---|');
  const kinds = [];
  try {
    for (const program of ['intro', 'bbsad']) {
      const p = await paced(server.url, program);
      const w = xvfb ? nativeWindow(program, display) : null;
      out.push(`| ${program} | ${p.virtual.toFixed(3)} | ${p.pageWall.toFixed(3)} | ${p.drift >= 0 ? '+' : ''}${p.drift.toFixed(3)} % | ` +
               `${p.underruns} | ${p.dropped} | ${p.played.toFixed(2)} | ${p.share.toFixed(1)} % | ${w ? w.share.toFixed(1) + ' %' : '-'} |`);
      kinds.push(`- ${program}: ${p.kinds.filter((k) => !/ 0\.0 %$/.test(k)).join(', ')}`);
    }
  } finally {
    if (xvfb) xvfb.kill();
    server.close();
  }
  out.push('', 'The page\'s share by process:', ...kinds);
  console.log(out.join('\n'));
})().catch((e) => {
  console.error(e && e.stack || e);
  process.exit(1);
});
