// The page: a canvas that shows the virtual PC's pictures at 4:3, scaled by
// whole steps where it can, with sharp pixels; the keyboard passed to the
// PC; the sound through an AudioWorklet once the first key is pressed;
// fullscreen (F11 or the button) and a screenshot as a PNG download. The
// machine itself runs in a worker (worker.js); a test run loads the
// program's NAME-unpaced module.
//
// The address says what runs:
//   ?program=intro | bbsad                     (intro when not given)
// and, for a test run (unpaced, scripted, its outcome on the page):
//   &keys=0.5:enter   the host's --keys syntax  &until=20   seconds of virtual time
//   &hashes=1         frame hash lines          &samples=1  the sound's bytes hashed
// A run with keys but paced=1 is paced all the same (the keys then come
// both from the script and from the keyboard).
//
// What the page knows is in window.pcweb: program, test, stats (virtual
// and wall clock, audio), shown_s (the virtual time of the picture shown),
// pictures (virtual and page time of the first ones shown), result (when
// the run has ended).
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const program = params.get('program') === 'bbsad' ? 'bbsad' : 'intro';
  const test = ['keys', 'until', 'hashes', 'samples'].some((k) => params.has(k)) && params.get('paced') !== '1';
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const status = document.getElementById('status');
  const context = canvas.getContext('2d', { alpha: false });
  const pcweb = (window.pcweb = {
    program, test, result: null, pictures: [], shown_s: 0,
    stats: { virtual_s: 0, wall_ms: 0, clock: [], audio: null },
  });
  document.title = `${program} on a virtual 486`;
  document.getElementById('to-' + program).classList.add('current');

  // --- the picture at 4:3: 320 x 240 units, the largest whole number of
  // them that fits (a fraction only where not even one fits) ---
  function fit() {
    const w = stage.clientWidth, h = stage.clientHeight;
    let scale = Math.floor(Math.min(w / 320, h / 240));
    if (scale < 1) scale = Math.min(w / 320, h / 240);
    canvas.style.width = `${Math.max(1, Math.floor(320 * scale))}px`;
    canvas.style.height = `${Math.max(1, Math.floor(240 * scale))}px`;
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  fit();

  const worker = new Worker('worker.js');
  let picture = null;  // the newest picture not yet drawn
  let frameCount = 0;
  worker.onmessage = (e) => {
    const m = e.data;
    if (m.type === 'frame') {
      picture = m;
      requestAnimationFrame(draw);
    } else if (m.type === 'clock') {
      pcweb.stats.virtual_s = m.virtual_s;
      pcweb.stats.wall_ms = m.wall_ms;
      if (pcweb.stats.clock.length < 10000) pcweb.stats.clock.push([m.virtual_s, m.wall_ms]);
      if (!test) status.textContent = `${program}  ${m.virtual_s.toFixed(1)} s`;
    } else if (m.type === 'seek-end') {
      pcweb.seek = { virtual_s: m.virtual_s, frame: m.frame, hash: m.hash };
    } else if (m.type === 'end') {
      ended(m.result);
    } else if (m.type === 'error') {
      status.textContent = `error: ${m.message}`;
      pcweb.result = { code: -1, error: m.message };
    }
  };
  // The address's keys, until and seek as the host's options (an empty
  // value too: the host says what is wrong with it).
  const args = [];
  for (const [name, option] of [['keys', '--keys'], ['until', '--until'], ['seek', '--seek'], ['start-time', '--start-time']])
    if (params.has(name)) args.push(option, params.get(name));
  worker.postMessage({
    type: 'start', program, paced: !test, args,
    hashes: params.get('hashes') === '1',
    samples: params.get('samples') === '1',
  });
  status.textContent = test ? `${program}: test run` : `${program}: starting`;

  function draw() {
    if (!picture) return;
    const p = picture;
    picture = null;
    if (canvas.width !== p.width || canvas.height !== p.height) {
      canvas.width = p.width;
      canvas.height = p.height;
    }
    context.putImageData(new ImageData(new Uint8ClampedArray(p.rgba.buffer), p.width, p.height), 0, 0);
    pcweb.shown_s = p.virtual_s;
    if (pcweb.pictures.length < 200) pcweb.pictures.push([p.virtual_s, performance.now()]);
    ++frameCount;
    worker.postMessage({ type: 'credit' });  // drawn: the next picture may come
  }

  function ended(result) {
    pcweb.result = result;
    const text = document.getElementById('text');
    if (result.closing) {
      text.textContent = result.closing;
      text.hidden = false;
    }
    status.textContent = `${program} ended (${result.code})${result.error ? ': ' + result.error : ''}`;
    if (test) {
      const out = document.getElementById('result');
      out.textContent = JSON.stringify({ ...result, hashes: undefined }, null, 1);
      out.hidden = false;
    }
  }

  // --- keys: every key but the page's own goes to the PC, by its place on
  // the keyboard (KeyboardEvent.code); the PC's keyboard repeats by itself ---
  const held = new Set();
  function pass(e, down) {
    if (e.code === 'F11') {
      if (down) toggleFullscreen();
      e.preventDefault();
      return;
    }
    // The browser's own shortcuts (Ctrl+R, Ctrl+W...) stay the browser's.
    if ((e.ctrlKey || e.metaKey) && !/^(Control|Meta)/.test(e.code)) return;
    e.preventDefault();
    if (down) startAudio();
    if (test || (down && e.repeat)) return;
    if (down) held.add(e.code);
    else held.delete(e.code);
    worker.postMessage({ type: 'key', code: e.code, down });
  }
  window.addEventListener('keydown', (e) => pass(e, true));
  window.addEventListener('keyup', (e) => pass(e, false));
  window.addEventListener('blur', () => {
    for (const code of held) worker.postMessage({ type: 'key', code, down: false });
    held.clear();
  });

  // --- sound: the browser lets it start only on a user's gesture ---
  let audio = null, audioTried = false;
  async function startAudio() {
    if (audioTried || test) return;
    audioTried = true;
    try {
      // AudioWorklet needs a secure context: localhost or https.
      audio = new AudioContext();
      await audio.audioWorklet.addModule('audio.js');
      const node = new AudioWorkletNode(audio, 'pcweb-audio', { outputChannelCount: [2] });
      node.connect(audio.destination);
      const channel = new MessageChannel();
      node.port.postMessage({ type: 'stream', port: channel.port1 }, [channel.port1]);
      node.port.onmessage = (e) => {
        pcweb.stats.audio = { ...e.data, context_time: audio.currentTime, context_rate: audio.sampleRate };
      };
      worker.postMessage({ type: 'audio', port: channel.port2 }, [channel.port2]);
      if (audio.state !== 'running') await audio.resume();
    } catch (err) {
      status.textContent = `no sound: ${err}`;
    }
  }

  // --- fullscreen and the screenshot ---
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else stage.requestFullscreen().catch(() => {});
  }
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  let shots = 0;
  document.getElementById('shot').addEventListener('click', () => {
    // The picture as the machine shows it: 320 x 200 or 720 x 400.
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = `${program}-shot-${String(++shots).padStart(3, '0')}.png`;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, 'image/png');
  });
  canvas.focus();
})();
