// What the browser tests and benchmarks share: the page's folder served as
// plain static files on localhost (no headers but the content type), and
// Debian's chromium, headless, driven through puppeteer-core.
//
// Chromium is the one named by $CHROMIUM, else the first chromium or
// chromium-browser on PATH.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.png': 'image/png',
};

// Serves dir on 127.0.0.1 (a free port); resolves to { url, close(), sent }
// where sent counts what was sent (the page's download size, by file).
// Options for the tests of what goes wrong: missing (file names, relative
// to dir, answered 404 as if absent), headers (sent with every file), and
// extra ({ name: text }: files served beside dir's).
function serve(dir, { missing = [], headers = {}, extra = {} } = {}) {
  const root = path.resolve(dir);
  const sent = { bytes: 0, files: new Map() };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname).slice(1) || 'index.html';
    const file = path.join(root, name);
    if (!file.startsWith(root + path.sep)) return res.writeHead(403).end();
    const type = { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream', ...headers };
    if (Object.hasOwn(extra, name)) return res.writeHead(200, type).end(extra[name]);
    if (missing.includes(name)) return res.writeHead(404).end();
    fs.readFile(file, (err, data) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, type);
      sent.bytes += data.length;
      sent.files.set(name, data.length);
      res.end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, sent, close: () => server.close() });
    });
  });
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  return null;
}

// Headless chromium with a new empty profile; close() ends it and removes
// the profile. webgl: WebGL drawn by SwiftShader on the processor (headless
// Chromium has no GPU) in place of --disable-gpu.
async function launch({ width = 1280, height = 960, webgl = false } = {}) {
  let puppeteer;
  try {
    puppeteer = require('puppeteer-core');
  } catch {
    throw new Error('puppeteer-core is not installed: cd tests/web && npm ci (./setup.sh test does it)');
  }
  const executablePath = findChromium();
  if (!executablePath) throw new Error('no chromium on PATH (install Debian\'s chromium, or set CHROMIUM)');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pcweb-chromium-'));
  const args = [
    '--headless', ...(webgl ? ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] : ['--disable-gpu']), '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, `--window-size=${width},${height}`,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // root has no sandbox to give up
  const browser = await puppeteer.launch({
    executablePath, args, headless: true, userDataDir: profile, defaultViewport: { width, height },
    pipe: true, protocolTimeout: 120000,
  });
  const close = async () => {
    await browser.close().catch(() => {});
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Opens the page at url and waits until its run has ended; resolves to
// window.pcweb.result.
async function runToEnd(page, url, timeout_ms = 120000) {
  await page.goto(url);
  await page.waitForFunction(() => window.pcweb && window.pcweb.result, { timeout: timeout_ms, polling: 100 });
  return page.evaluate(() => window.pcweb.result);
}

// 64-bit FNV-1a over a buffer (the page's samples hash), as hex.
// The prime is 2^40 + 0x1B3: the product is worked out in 32-bit halves.
function fnv1a(buffer) {
  let hi = 0xcbf29ce4, lo = 0x84222325;
  for (let i = 0; i < buffer.length; ++i) {
    lo = (lo ^ buffer[i]) >>> 0;
    const low = lo * 0x1b3;  // below 2^41: exact
    const carry = Math.floor(low / 0x100000000);
    hi = (Math.imul(hi, 0x1b3) + carry + (lo << 8)) >>> 0;
    lo = low >>> 0;
  }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}

// The data chunk of a WAV file.
function wavData(file) {
  const d = fs.readFileSync(file);
  for (let at = 12; at + 8 <= d.length;) {
    const id = d.toString('latin1', at, at + 4), size = d.readUInt32LE(at + 4);
    if (id === 'data') return d.subarray(at + 8, Math.min(d.length, at + 8 + size));
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

module.exports = { serve, launch, runToEnd, fnv1a, wavData, findChromium };
