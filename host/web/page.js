// The page: a player for the virtual PC. It loads the program's module
// (a progress bar counts the bytes), shows the program's name and one
// control over the dark picture, and on that gesture (a click, a tap or a
// key) starts the sound and then the run, so the run's first sample is
// heard. The machine runs in a worker (worker.js); its pictures are drawn
// by screen.js at 4:3; the keys go to the PC while the picture has the
// focus; a bar below the picture mutes (M), pauses (Pause), goes
// fullscreen (F11, Alt+Enter) and saves a screenshot; Tab held runs the
// machine fast, as in the window; on a touch screen, buttons stand in for
// the keys the program reads, and one for Tab. What goes wrong is
// said on the page in one line, with what to do.
//
// The address says what runs:
//   ?program=intro | bbsad     (intro when not given)
//   &embed=1                   the picture, the start control and the bar only
//   &seek=SECONDS              start at that moment of the run, reached as
//                              fast as the machine goes (&keys= gives the keys
//                              it waits for before then, as the window's --seek)
//   &start-time=HH:MM:SS       the time of day at power-on (else the clock's)
//   &look=plain | crt | crt-grille   the picture plain, or as the VGA monitor
//                              drew it (WebGL on a graphics card; &webgl=1
//                              takes WebGL drawn by the processor too)
// and the test mode (unpaced, the run's outcome on the page, no gesture;
// the test/NAME-unpaced module):
//   &keys=0.5:enter            the host's --keys syntax   &until=20  seconds
//   &hashes=1                  frame hash lines           &samples=1 the sound hashed
// keys, until, hashes or samples make a test run, unless seek is given or
// paced=1: then the run is paced, the keys coming from the script and the
// keyboard alike.
//
// What the page knows is in window.pcweb: program, test, state (loading,
// ready, starting, seeking, running, ended, failed), paused, fast, muted, look
// (the one drawn), picture
// (the size of the newest), shown_s (its virtual time), pictures (virtual
// and page time of the first ones), stats (virtual and page clock, audio),
// first_samples (the first of the run's sound, as the worklet got it),
// seek (where a seek ended), timing (page times of the start control, the
// module ready, the gesture, the first picture), result (the run's end).
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const programs = {
    intro: {
      about: 'a demo-party intro, 1996',
      keys: 'Keys: arrows and Enter work the sound set-up, Esc ends a scene (held down, every one).',
      pads: [['ArrowUp', '↑', 'Up'], ['ArrowLeft', '←', 'Left'], ['ArrowRight', '→', 'Right'],
             ['ArrowDown', '↓', 'Down'], ['Enter', 'Enter', 'Enter'], ['Escape', 'Esc', 'Escape']],
    },
    bbsad: {
      about: 'a bulletin-board advert, 1996',
      keys: 'Keys: Esc ends the show.',
      pads: [['Escape', 'Esc', 'Escape']],
    },
  };
  const program = params.get('program') || 'intro';
  const known = Object.hasOwn(programs, program);
  const seek = params.has('seek');
  const test = ['keys', 'until', 'hashes', 'samples'].some((k) => params.has(k)) && !seek && params.get('paced') !== '1';
  const embed = params.get('embed') === '1';
  const looks = ['plain', 'crt', 'crt-grille'];
  const canvas = $('screen'), stage = $('stage'), frameBox = $('frame'), status = $('status');
  const screen = PcScreen.create(canvas);
  const pcweb = (window.pcweb = {
    program, test, state: 'loading', paused: false, fast: false, muted: false, look: 'plain', result: null,
    picture: null, shown_s: 0, pictures: [], seek: null, first_samples: null,
    stats: { virtual_s: 0, wall_ms: 0, clock: [], audio: null },
    timing: { control_ms: null, ready_ms: null, gesture_ms: null, first_picture_ms: null },
  });

  const name = known ? program : 'a virtual 486';
  document.title = known ? `${program} on a virtual 486` : 'A virtual 486';
  $('name').textContent = name;
  $('about').textContent = known ? programs[program].about : '';
  const touch = matchMedia('(any-pointer: coarse)').matches || (navigator.maxTouchPoints || 0) > 0;
  const pageKeys = touch ? ' Hold ►► to run fast.' : ' The page\'s own: M mute, Pause, F11 fullscreen, Tab held runs fast.';
  $('keys-line').textContent = known ? programs[program].keys + pageKeys : '';
  canvas.setAttribute('aria-label', `${name}: the picture of the virtual PC; it takes the keys`);
  if (known) $('to-' + program).classList.add('current');
  if (embed) document.body.classList.add('embed');

  let worker = null;
  let started = false;   // the worker's script runs
  let picture = null;    // the newest picture not yet drawn
  let wanted = false;    // the gesture came before the module was ready
  let audio = null;      // { context, gain, port } once the sound runs
  let audioStarting = null;
  const held = new Set();  // the keys held down on the PC

  function say(text) {
    status.textContent = text;
  }
  function setState(state) {
    pcweb.state = state;
    document.body.dataset.state = state;
    $('pause').disabled = state !== 'running';
  }

  // --- errors: one line each, over the picture, with what to do ---
  function fail(line) {
    setState('failed');
    $('start').hidden = true;
    $('veil').hidden = true;
    message(line);
    say(`${name}: stopped`);
    if (worker) worker.terminate();
    worker = null;
    if (audio) audio.context.close().catch(() => {});
    audio = null;
    if (!pcweb.result) pcweb.result = { code: -1, error: line };
  }

  // A line over the picture; `quoted` parts as code.
  function message(line) {
    $('message-text').replaceChildren(...line.split('`').map((part, i) => {
      if (i % 2 === 0) return part;
      const code = document.createElement('code');
      code.textContent = part;
      return code;
    }));
    $('message').hidden = false;
  }

  // --- the picture at 4:3: whole steps of 320 x 240 where one fits with
  // little waste, else the largest 4:3 that fits; in device pixels ---
  const kWholeStepAtLeast = 0.875;  // of the largest fit: a whole step this big is taken
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.floor(stage.clientWidth * ratio), h = Math.floor(stage.clientHeight * ratio);
    const most = Math.min(w / 320, h / 240);
    const whole = Math.floor(most);
    let width = whole >= 1 && whole / most >= kWholeStepAtLeast ? 320 * whole : 4 * Math.floor(most * 80);
    width = Math.max(4, width);
    const height = (width / 4) * 3;
    frameBox.style.width = `${width / ratio}px`;
    frameBox.style.height = `${height / ratio}px`;
    screen.size(width, height);
  }
  new ResizeObserver(fit).observe(stage);

  // --- the look: plain (sharp), or the VGA monitor's, drawn through WebGL
  // on a graphics card (webgl=1 takes WebGL drawn by the processor too,
  // which costs much of a core); where it cannot be had, the plain picture
  // and one line saying so ---
  function setLook(look) {
    const drawn = screen.setLook(look, params.get('webgl') === '1');
    pcweb.look = drawn ? look : 'plain';
    $('look').value = pcweb.look;
    $('look-note').hidden = drawn;
    if (!drawn) $('look-note').textContent = 'The monitor\'s look needs WebGL on a graphics card: the plain picture is shown.';
  }
  window.addEventListener('resize', fit);

  // --- touch: buttons for the keys the program reads ---
  if (touch && known) {
    document.body.classList.add('touch');
    // Tab is the page's own: held, the run goes fast.
    for (const [code, label, spoken] of [...programs[program].pads, ['Tab', '►►', 'Run fast while held']]) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'key';
      b.dataset.code = code;
      b.textContent = label;
      b.tabIndex = -1;
      b.setAttribute('aria-label', spoken);
      const pad = code.startsWith('Arrow') ? $('pad-move') : $('pad-act');
      pad.append(b);
      pad.hidden = false;
      const press = code === 'Tab' ? setFast : (down) => key(code, down);
      const up = (e) => {
        if (b.classList.contains('down')) {
          b.classList.remove('down');
          press(false);
        }
      };
      b.addEventListener('pointerdown', (e) => {
        e.preventDefault();
        if (pcweb.state === 'loading' || pcweb.state === 'ready') return begin();
        b.setPointerCapture(e.pointerId);
        b.classList.add('down');
        press(true);
      });
      b.addEventListener('pointerup', up);
      b.addEventListener('pointercancel', up);
      b.addEventListener('lostpointercapture', up);
      b.addEventListener('contextmenu', (e) => e.preventDefault());
    }
  }
  fit();
  if (params.has('look') && looks.includes(params.get('look'))) setLook(params.get('look'));

  // --- what must be there before anything runs ---
  const refused = [];
  for (const p of ['keys', 'until', 'seek', 'start-time'])
    if (params.has(p) && params.get(p).includes('\0')) refused.push(`${p}: the value holds a NUL byte`);
  for (const p of ['hashes', 'samples', 'embed', 'paced', 'webgl'])
    if (params.has(p) && !['0', '1'].includes(params.get(p)))
      refused.push(`${p}: "${params.get(p)}" is not 0 or 1`);
  if (params.has('look') && !looks.includes(params.get('look')))
    refused.push(`look: "${params.get('look')}" is not ${looks.join(', ')}`);
  if (!known) refused.push(`program: "${program}" is not intro or bbsad`);
  if (refused.length) return ended({ program, code: 2, error: refused[0] });
  if (location.protocol === 'file:')
    return fail('This page is opened as a file (file://): open it through a web server: ' +
                '`./setup.sh web`, or any static server.');
  if (typeof WebAssembly !== 'object')
    return fail('This browser has no WebAssembly (or it is turned off): open the page in a current ' +
                'Firefox, Chrome, Edge or Safari.');
  try {
    if (typeof Worker !== 'function') throw new Error('this browser has none');
    worker = new Worker('worker.js');
  } catch (err) {
    return fail(`This browser cannot start the page's worker (${err.message || err}): open the page in a ` +
                'current browser, or let this site run Web Workers.');
  }

  // --- the worker ---
  worker.onerror = async (e) => {
    e.preventDefault();
    if (!worker) return;
    if (!started) {
      // worker.js itself did not load: say why, if the server says.
      let status = 0, statusText = '';
      try {
        const r = await fetch('worker.js', { method: 'HEAD', cache: 'no-store' });
        status = r.ok ? 0 : r.status, statusText = r.statusText;
      } catch {}
      if (status)
        return fail(`worker.js could not start (the server answered ${status}${statusText ? ' ' + statusText : ''}): ` +
                    'copy all of the page\'s files beside index.html, then reload.');
      return fail('The browser would not start the page\'s worker (worker.js: blocked by the site\'s ' +
                  'Content-Security-Policy, or by an extension?): let this site run Web Workers, then reload.');
    }
    fail(`The page's worker stopped: ${e.message || 'an error'}. Reload the page to start again.`);
  };

  worker.onmessage = (e) => {
    const m = e.data;
    if (m.type === 'hello') {
      started = true;
    } else if (m.type === 'progress') {
      progress(m.loaded, m.total);
    } else if (m.type === 'ready') {
      ready();
    } else if (m.type === 'frame') {
      if (!picture) requestAnimationFrame(draw);
      picture = m;
    } else if (m.type === 'clock') {
      pcweb.stats.virtual_s = m.virtual_s;
      pcweb.stats.wall_ms = m.wall_ms;
      if (pcweb.stats.clock.length < 10000) pcweb.stats.clock.push([m.virtual_s, m.wall_ms]);
      $('clock').textContent = `${m.virtual_s.toFixed(1)} s`;
    } else if (m.type === 'seekEnd') {
      pcweb.seek = { virtual_s: m.virtual_s, frame: m.frame, hash: m.hash, picture_s: null };
      running();
    } else if (m.type === 'samples') {
      pcweb.first_samples = { rate_hz: m.rate_hz, lr: m.lr };
    } else if (m.type === 'end') {
      ended(m.result);
    } else if (m.type === 'load-error') {
      fail(loadLine(m));
    } else if (m.type === 'error') {
      fail(`The run stopped: ${m.message}. Reload the page to start again.`);
    }
  };

  function loadLine(m) {
    const http = `the server answered ${m.status}${m.statusText ? ' ' + m.statusText : ''}`;
    if (m.kind === 'http' && m.status === 404 && m.file.startsWith('test/'))
      return `${m.file} is missing (${http}): the test mode (keys, until, hashes or samples in the address) ` +
             'needs the build\'s test/ folder; open the page without them.';
    if (m.kind === 'http' && m.status === 404)
      return `${m.file} is missing (${http}): copy all of the page's files beside index.html, then reload.`;
    if (m.kind === 'http') return `${m.file} was refused (${http}): let the server send it, then reload.`;
    if (m.kind === 'network')
      return `${m.file} could not be fetched (${m.message}): check the connection and the server, then reload.`;
    if (m.kind === 'not-wasm')
      return `${m.file} is not WebAssembly (the server sent ${m.bytes} bytes of ${m.contentType || 'something else'}): ` +
             'copy it again from the build, then reload.';
    return `${program} could not be loaded (${m.message}): reload the page to try again.`;
  }

  // --- loading, the start control and the gesture ---
  function progress(loaded, total) {
    const mib = (n) => (n / 1048576).toFixed(1);
    const part = total ? Math.min(1, loaded / total) : 0;
    $('progress-fill').style.width = `${(part * 100).toFixed(1)}%`;
    $('progress').setAttribute('aria-valuenow', String(Math.round(part * 100)));
    $('progress-text').textContent = `Loading ${mib(loaded)} of ${mib(total)} MB`;
  }

  function ready() {
    pcweb.timing.ready_ms = performance.now();
    $('progress').hidden = $('progress-text').hidden = true;
    if (test) return run();
    if (wanted) return run();
    setState('ready');
    say(`${program}: ready`);
  }

  const gestureKeys = (e) => !['Tab', 'F5', 'F11', 'F12'].includes(e.key) && !/^(Control|Alt|Shift|Meta|OS)/.test(e.code) &&
                             !e.ctrlKey && !e.metaKey;
  function onStartKey(e) {
    if (pcweb.state !== 'loading' && pcweb.state !== 'ready') return;
    if (!gestureKeys(e) || e.target.closest?.('#bar, #info')) return;
    e.preventDefault();
    begin();
  }
  if (test) {
    $('start').hidden = true;
    say(`${program}: test run`);
  } else {
    document.addEventListener('keydown', onStartKey);
    $('go').addEventListener('click', begin);
    $('start').addEventListener('click', begin);
    $('go').focus();
    say(`${program}: loading`);
  }
  pcweb.timing.control_ms = performance.now();
  worker.postMessage({ type: 'load', stem: test ? `test/${program}-unpaced` : program });

  // The gesture: the sound first (the browser lets it start only now),
  // then the run, as soon as the module is ready.
  function begin() {
    if (pcweb.state !== 'loading' && pcweb.state !== 'ready') return;
    pcweb.timing.gesture_ms = performance.now();
    const loaded = pcweb.state === 'ready';
    setState('starting');
    $('go').textContent = loaded ? 'Starting' : 'Starting when loaded';
    audioStarting = startAudio();
    if (loaded) run();
    else wanted = true;
  }

  async function run() {
    if (!test) {
      setState('starting');
      await audioStarting;
      if (pcweb.state === 'failed') return;
    }
    const args = [];
    if (test) args.push('--headless');
    for (const [p, option] of [['keys', '--keys'], ['until', '--until'], ['seek', '--seek'], ['start-time', '--start-time']])
      if (params.has(p)) args.push(option, params.get(p));
    if (!test && !params.has('start-time')) {
      const t = new Date(), two = (n) => String(n).padStart(2, '0');
      args.push('--start-time', `${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}`);
    }
    const port = audio ? audio.port : null;
    worker.postMessage({ type: 'run', args, paced: !test, hashes: params.get('hashes') === '1',
                         samples: params.get('samples') === '1', port }, port ? [port] : []);
    if (test) return;
    $('start').hidden = true;
    canvas.tabIndex = 0;
    canvas.focus();
    if (seek) {
      setState('seeking');
      veil(`Going to ${params.get('seek')} s`);
      say(`${program}: going to ${params.get('seek')} s`);
    } else {
      running();
    }
  }

  function running() {
    setState('running');
    veil(null);
    say(`${program}: running`);
  }

  function veil(text) {
    $('veil-text').textContent = text || '';
    $('veil').hidden = !text;
  }

  function draw() {
    const p = picture;
    if (!p || !worker) return;
    picture = null;
    screen.show(p.rgba, p.width, p.height);
    $('shot').disabled = false;
    pcweb.picture = { width: p.width, height: p.height };
    pcweb.shown_s = p.virtual_s;
    if (pcweb.seek && pcweb.seek.picture_s === null) pcweb.seek.picture_s = p.virtual_s;
    if (pcweb.timing.first_picture_ms === null) pcweb.timing.first_picture_ms = performance.now();
    if (pcweb.pictures.length < 200) pcweb.pictures.push([p.virtual_s, performance.now()]);
    worker.postMessage({ type: 'credit' });  // drawn: the next picture may come
  }

  function ended(result) {
    pcweb.result = result;
    if (pcweb.state === 'failed') return;
    setState('ended');
    veil(null);
    $('start').hidden = true;
    releaseAll();
    if (result.closing && !embed) {
      $('text').textContent = result.closing;
      $('text').hidden = false;
    }
    if (test) {
      say(`${name} ended (${result.code})${result.error ? ': ' + result.error : ''}`);
      $('result').textContent = JSON.stringify({ ...result, hashes: undefined }, null, 1);
      $('result').hidden = false;
      return;
    }
    // A paced run refuses only what the address gave it: named as the
    // address names it (seek, not --seek).
    const wrong = result.code === 2;
    if (result.error && wrong)
      message(`The address is not right (${result.error.replace(/^--/, '')}): mend it, then reload.`);
    else if (result.error) message(`${name} stopped (exit code ${result.code}): ${result.error}`);
    say(`${name} ended (exit code ${result.code})`);
    $('again').hidden = wrong;
    if (audio) setTimeout(() => audio && audio.context.suspend().catch(() => {}), 500);
  }
  $('again').addEventListener('click', () => location.reload());

  // --- sound: an AudioWorklet, started on the gesture ---
  function noSound(why) {
    // Said once, in a line of its own that nothing else writes.
    if (!$('notice').hidden) return;
    $('notice').textContent = `No sound: ${why}; the program runs silent.`;
    $('notice').hidden = false;
  }
  async function startAudio() {
    let context;
    try {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return noSound('this browser has no Web Audio');
      context = new Context();  // in the gesture, as the browser wants
      const resumed = context.resume();
      if (!context.audioWorklet)
        return noSound('the browser gives AudioWorklet only to pages on https or localhost'), context.close();
      try {
        await Promise.race([context.audioWorklet.addModule('audio.js'),
                            new Promise((_, no) => setTimeout(() => no(new Error('it took too long')), 10000))]);
      } catch (err) {
        throw new Error(`audio.js did not load: ${err.message || err}`);
      }
      const node = new AudioWorkletNode(context, 'pcweb-audio', { outputChannelCount: [2] });
      const gain = new GainNode(context, { gain: pcweb.muted ? 0 : 1 });
      node.connect(gain).connect(context.destination);
      const channel = new MessageChannel();
      node.port.postMessage({ type: 'stream', port: channel.port1 }, [channel.port1]);
      node.port.onmessage = (e) => {
        pcweb.stats.audio = { ...e.data, context_time: context.currentTime, context_rate: context.sampleRate };
      };
      audio = { context, gain, port: channel.port2 };
      await Promise.race([resumed, new Promise((r) => setTimeout(r, 1000))]);
      if (context.state !== 'running') noSound('the browser did not let it start');
    } catch (err) {
      noSound(String(err.message || err));
      if (context) context.close().catch(() => {});
      audio = null;
    }
  }

  // --- the bar: mute, pause, fullscreen, screenshot ---
  function setMuted(m) {
    pcweb.muted = m;
    $('mute').setAttribute('aria-pressed', String(m));
    $('mute').textContent = m ? 'Unmute' : 'Mute';
    if (audio) audio.gain.gain.value = m ? 0 : 1;
  }
  function setPaused(p) {
    if (pcweb.state !== 'running' || p === pcweb.paused) return;
    if (p) setFast(false);
    pcweb.paused = p;
    document.body.classList.toggle('paused', p);
    $('pause').setAttribute('aria-pressed', String(p));
    $('pause').textContent = p ? 'Resume' : 'Pause';
    if (p) releaseAll();
    worker.postMessage({ type: 'pause', paused: p });
    veil(p ? 'Paused' : null);
    say(`${program}: ${p ? 'paused' : 'running'}`);
    if (audio) (p ? audio.context.suspend() : audio.context.resume()).catch(() => {});
  }
  const player = $('player');
  const fullscreenElement = () => document.fullscreenElement || document.webkitFullscreenElement;
  function toggleFullscreen() {
    if (fullscreenElement()) (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    else (player.requestFullscreen || player.webkitRequestFullscreen).call(player)?.catch?.(() => {});
  }
  if (!document.fullscreenEnabled && !document.webkitFullscreenEnabled) $('fullscreen').hidden = true;
  const fullscreenChanged = () => {
    $('fullscreen').textContent = fullscreenElement() ? 'Exit fullscreen' : 'Fullscreen';
    if (pcweb.state === 'running') canvas.focus();
  };
  document.addEventListener('fullscreenchange', fullscreenChanged);
  document.addEventListener('webkitfullscreenchange', fullscreenChanged);
  $('mute').addEventListener('click', () => setMuted(!pcweb.muted));
  $('look').addEventListener('change', () => setLook($('look').value));
  $('pause').addEventListener('click', () => setPaused(!pcweb.paused));
  $('fullscreen').addEventListener('click', toggleFullscreen);
  let shots = 0;
  $('shot').addEventListener('click', () => {
    // The picture as the machine shows it: 320 x 200 or 720 x 400.
    const source = screen.picture();
    if (!source) return;
    source.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = `${program}-shot-${String(++shots).padStart(3, '0')}.png`;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, 'image/png');
  });

  // --- keys: while the picture has the focus, every key but the page's
  // own goes to the PC by its place on the keyboard (KeyboardEvent.code);
  // the PC's keyboard repeats by itself ---
  function key(code, down) {
    if (pcweb.state !== 'running' || pcweb.paused) return;
    if (down === held.has(code)) return;
    if (down) held.add(code);
    else held.delete(code);
    worker.postMessage({ type: 'key', code, down });
  }
  function releaseAll() {
    for (const code of held) worker?.postMessage({ type: 'key', code, down: false });
    held.clear();
    setFast(false);
  }
  // Tab held: the machine runs as fast as it can, its sound dropped, the
  // pictures as the page draws them; ►► in a corner says so.
  function setFast(f) {
    if (f && (pcweb.state !== 'running' || pcweb.paused)) return;
    if (f === pcweb.fast) return;
    pcweb.fast = f;
    $('fast-mark').hidden = !f;
    worker?.postMessage({ type: 'fast', fast: f });
  }
  function pass(e, down) {
    const page = (what) => {
      e.preventDefault();
      if (down && !e.repeat) what();
    };
    if (e.code === 'F11' || (e.code === 'Enter' && e.altKey)) return page(toggleFullscreen);
    if (e.code === 'Pause') return page(() => setPaused(!pcweb.paused));
    if (e.code === 'KeyM' && !e.altKey) return page(() => setMuted(!pcweb.muted));
    // Tab leaves the picture while paused or ended, Shift+Tab always;
    // while the program runs, Tab held runs it fast. The browser's own
    // shortcuts (Ctrl+R, Ctrl+W...) stay the browser's.
    if (e.code === 'Tab' && (e.shiftKey || pcweb.paused || pcweb.state !== 'running')) return;
    if (e.code === 'Tab') {
      e.preventDefault();
      if (!down || !e.repeat) setFast(down);
      return;
    }
    if ((e.ctrlKey || e.metaKey) && !/^(Control|Meta)/.test(e.code)) return;
    e.preventDefault();
    if (!down || !e.repeat) key(e.code, down);
  }
  canvas.addEventListener('keydown', (e) => pass(e, true));
  canvas.addEventListener('keyup', (e) => pass(e, false));
  canvas.addEventListener('blur', releaseAll);
  window.addEventListener('blur', releaseAll);
})();
