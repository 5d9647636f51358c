// The page's worker: loads the program's module and runs the machine
// (pcweb_run) here, off the page's thread. While the machine sleeps
// between frames, this worker takes the page's messages: keys, a credit for
// the next picture, the pause, the fast run.
//
// From the page (page.js), in this order:
//   {type:'load', stem}            fetch STEM.js, .wasm (and .data where
//                                  files.json lists one), e.g. intro or
//                                  test/intro-unpaced, counting the bytes
//                                  against files.json's sizes, and make the
//                                  module ready: 'progress' messages, then
//                                  'ready' or 'load-error'
//   {type:'run', args, hashes, samples, port}
//                                  pcweb_run with the host options args (each
//                                  a string); port, where given, is the audio
//                                  worklet's: the sound goes there from the
//                                  run's first sample
//   {type:'key', code, down}, {type:'credit'}, {type:'pause', paused},
//   {type:'fast', fast}             Tab held: the run goes unpaced
// To the page: hello (this script runs), progress, ready, load-error, frame,
// clock, seekEnd, samples (the run's first sound, once), end, error.
'use strict';

let credits = 1;  // pictures the page is ready to draw
const keys = [];
let paused = false;
let fast = false;
let audioPort = null;
let module = null;
let loadMs = 0;

self.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'load') load(m);
  else if (m.type === 'run') run(m);
  else if (m.type === 'key') keys.push({ code: m.code, down: m.down });
  else if (m.type === 'credit') credits = 1;
  else if (m.type === 'pause') paused = m.paused;
  else if (m.type === 'fast') fast = m.fast;
};
self.postMessage({ type: 'hello' });

class LoadError extends Error {
  constructor(fields) {
    super(fields.message || fields.kind);
    Object.assign(this, fields);
  }
}

// The file's bytes; every chunk's length goes to counted(n) as it arrives.
async function fetchCounted(file, counted) {
  let response;
  try {
    response = await fetch(file, { credentials: 'same-origin' });
  } catch (err) {
    throw new LoadError({ kind: 'network', file, message: String(err.message || err) });
  }
  if (!response.ok) throw new LoadError({ kind: 'http', file, status: response.status, statusText: response.statusText });
  const parts = [];
  let bytes = 0;
  const reader = response.body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    bytes += value.length;
    counted(value.length);
  }
  const all = new Uint8Array(bytes);
  let at = 0;
  for (const p of parts) all.set(p, at), (at += p.length);
  return { bytes: all, contentType: response.headers.get('Content-Type') || '' };
}

async function load({ stem }) {
  const began = performance.now();
  try {
    const sizes = JSON.parse(new TextDecoder().decode((await fetchCounted('files.json', () => {})).bytes));
    const names = ['.js', '.wasm', '.data'].map((x) => stem + x).filter((f) => !f.endsWith('.data') || f in sizes);
    const folder = stem.slice(0, stem.lastIndexOf('/') + 1);
    const total = names.reduce((sum, f) => sum + (sizes[f] || 0), 0);
    let loaded = 0, told = 0;
    const counted = (n) => {
      loaded += n;
      const now = performance.now();
      if (now - told >= 50) {
        told = now;
        self.postMessage({ type: 'progress', loaded, total: Math.max(total, loaded) });
      }
    };
    const [js, wasm, data] = await Promise.all(names.map((f) => fetchCounted(f, counted)));
    self.postMessage({ type: 'progress', loaded, total: Math.max(total, loaded) });
    const magic = [0x00, 0x61, 0x73, 0x6d];
    if (wasm.bytes.length < 8 || magic.some((b, i) => wasm.bytes[i] !== b))
      throw new LoadError({ kind: 'not-wasm', file: names[1], bytes: wasm.bytes.length, contentType: wasm.contentType });
    const url = URL.createObjectURL(new Blob([js.bytes], { type: 'text/javascript' }));
    importScripts(url);
    URL.revokeObjectURL(url);
    module = await PcModule({
      wasmBinary: wasm.bytes.buffer,
      getPreloadedPackage: () => data.bytes.buffer,
      locateFile: (f) => folder + f,
      print: () => {},
      printErr: (s) => console.warn(s),
    });
    loadMs = performance.now() - began;
    self.postMessage({ type: 'ready', load_ms: loadMs });
  } catch (err) {
    if (err instanceof LoadError) self.postMessage({ type: 'load-error', ...err, message: err.message });
    else self.postMessage({ type: 'load-error', kind: 'other', message: String(err && err.message || err) });
  }
}

// The run's first sound as the worklet gets it, kept for the page (the
// tests hold it to the native run's).
const kFirstFrames = 16384;
let first = new Float32Array(kFirstFrames * 2), firstFrames = 0, firstRate = 0;
function keepFirst(lr, rate_hz) {
  if (!first) return;
  firstRate = rate_hz;
  const n = Math.min(lr.length, first.length - firstFrames * 2);
  first.set(lr.subarray(0, n), firstFrames * 2);
  firstFrames += n / 2;
  if (firstFrames === kFirstFrames) tellFirst();
}
function tellFirst() {
  if (!first) return;
  self.postMessage({ type: 'samples', rate_hz: firstRate, lr: first.subarray(0, firstFrames * 2) });
  first = null;
}

async function run(m) {
  audioPort = m.port || null;
  // The host's options, each followed by a NUL byte (page.js refuses a
  // value that holds one).
  const bytes = new TextEncoder().encode(m.args.map((a) => a + '\0').join(''));
  module.pcweb = {
    frame(rgba, width, height, virtual_s) {
      self.postMessage({ type: 'frame', rgba, width, height, virtual_s }, [rgba.buffer]);
    },
    takeCredit() {
      if (credits <= 0) return false;
      --credits;
      return true;
    },
    audioOn: () => audioPort !== null,
    audio(lr, rate_hz) {
      keepFirst(lr, rate_hz);
      audioPort.postMessage({ lr, rate: rate_hz }, [lr.buffer]);
    },
    nextKey: () => keys.shift(),
    clock(virtual_s, wall_ms) {
      self.postMessage({ type: 'clock', virtual_s, wall_ms });
    },
    paused: () => paused,
    fast: () => fast,
    seekEnd(virtual_s, frame, hash) {
      self.postMessage({ type: 'seekEnd', virtual_s, frame, hash });
    },
  };
  try {
    const running = performance.now();
    const code = await module.ccall('pcweb_run', 'number', ['array', 'number', 'number', 'number'],
                                    [bytes, bytes.length, m.hashes ? 1 : 0, m.samples ? 1 : 0], { async: true });
    tellFirst();
    const result = JSON.parse(module.UTF8ToString(module._pcweb_result()));
    result.code = code;
    result.load_ms = loadMs;  // the module fetched and compiled
    result.run_ms = performance.now() - running;
    self.postMessage({ type: 'end', result });
  } catch (err) {
    self.postMessage({ type: 'error', message: String(err && err.message || err) });
  }
}

