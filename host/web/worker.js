// The page's worker: loads the program's module (NAME.js / NAME.wasm) and
// runs the machine (host/web/page_host.cpp) here, off the page's thread.
// While the machine sleeps between frames, this worker takes the page's
// messages: keys, a credit for the next picture, the audio worklet's port.
'use strict';

let credits = 1;  // pictures the page is ready to draw
const keys = [];
let audioPort = null;
let paused = false;

self.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'start') start(m);
  else if (m.type === 'key') keys.push({ code: m.code, down: m.down });
  else if (m.type === 'credit') credits = 1;
  else if (m.type === 'audio') audioPort = m.port;
  else if (m.type === 'pause') paused = m.paused;
};

async function start(m) {
  try {
    const loading = performance.now();
    // The test mode never yields: it runs the module built without the
    // transform that lets the machine sleep, which is faster.
    importScripts(m.paced ? `${m.program}.js` : `${m.program}-unpaced.js`);
    const module = await PcModule({ print: () => {}, printErr: (s) => console.warn(s) });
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
      audio(lr, rate) {
        audioPort.postMessage({ lr, rate }, [lr.buffer]);
      },
      nextKey: () => keys.shift(),
      clock(virtual_s, wall_ms) {
        self.postMessage({ type: 'clock', virtual_s, wall_ms });
      },
      paused: () => paused,
      seekEnd(virtual_s, frame, hash) {
        self.postMessage({ type: 'seek-end', virtual_s, frame, hash });
      },
    };
    const load_ms = performance.now() - loading;
    const running = performance.now();
    // The host's options, each followed by a NUL byte; the test mode is
    // the host's --headless.
    const args = [...(m.paced ? [] : ['--headless']), ...m.args];
    const bytes = new TextEncoder().encode(args.map((a) => a + '\0').join(''));
    const code = await module.ccall('pcweb_run', 'number', ['array', 'number', 'number', 'number'],
                                    [bytes, bytes.length, m.hashes ? 1 : 0, m.samples ? 1 : 0], { async: true });
    const result = JSON.parse(module.UTF8ToString(module._pcweb_result()));
    result.code = code;
    result.load_ms = load_ms;  // the module fetched and compiled
    result.run_ms = performance.now() - running;
    self.postMessage({ type: 'end', result });
  } catch (err) {
    self.postMessage({ type: 'error', message: String(err && err.message || err) });
  }
}
