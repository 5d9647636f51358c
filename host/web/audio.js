// The page's audio worklet: plays the machine's stream (stereo floats at
// the machine's rate, sent by the worker a frame at a time) at the page's
// rate, resampled by linear interpolation. It starts once a short lead is
// queued; running dry (an underrun) it waits for the lead again; a queue
// grown too long (the audio clock slower than the page's) loses its oldest
// part. Twice a second it tells the page what it played.
'use strict';

const kLeadSeconds = 0.08;   // queued before playing starts (again)
const kMaxSeconds = 0.4;     // beyond this the queue is cut back to the lead
const kCapacity = 1 << 16;   // frames the ring holds (over a second at 48 kHz)

class PcwebAudio extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(kCapacity * 2);
    this.written = 0;   // frames written, ever
    this.read = 0;      // frames read, ever (the interpolation's left frame)
    this.frac = 0;
    this.rate = 0;      // the stream's rate
    this.playing = false;
    this.played = 0;    // output frames played from the stream
    this.underruns = 0;
    this.dropped = 0;   // stream frames dropped (queue too long)
    this.lastReport = 0;
    this.port.onmessage = (e) => {
      if (e.data.type === 'stream') e.data.port.onmessage = (m) => this.take(m.data);
    };
  }

  take({ lr, rate }) {
    this.rate = rate;
    const frames = lr.length / 2;
    for (let i = 0; i < frames; ++i) {
      const at = ((this.written + i) % kCapacity) * 2;
      this.ring[at] = lr[i * 2];
      this.ring[at + 1] = lr[i * 2 + 1];
    }
    this.written += frames;
    const queued = this.written - this.read;
    if (queued > kMaxSeconds * rate || queued > kCapacity - 1024) {
      const keep = Math.floor(kLeadSeconds * rate);
      this.dropped += queued - keep;
      this.read = this.written - keep;
      this.frac = 0;
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const n = left.length;
    const step = this.rate / sampleRate;
    if (!this.playing && this.rate && this.written - this.read >= kLeadSeconds * this.rate) this.playing = true;
    let i = 0;
    if (this.playing) {
      for (; i < n; ++i) {
        if (this.written - this.read < 2) {
          this.playing = false;
          ++this.underruns;
          break;
        }
        const a = (this.read % kCapacity) * 2, b = ((this.read + 1) % kCapacity) * 2;
        left[i] = this.ring[a] + (this.ring[b] - this.ring[a]) * this.frac;
        right[i] = this.ring[a + 1] + (this.ring[b + 1] - this.ring[a + 1]) * this.frac;
        this.frac += step;
        const whole = Math.floor(this.frac);
        this.read += whole;
        this.frac -= whole;
      }
      this.played += i;
    }
    for (; i < n; ++i) left[i] = right[i] = 0;
    if (currentTime - this.lastReport >= 0.5) {
      this.lastReport = currentTime;
      this.port.postMessage({
        played_s: this.played / sampleRate, underruns: this.underruns, dropped: this.dropped,
        queued_s: this.rate ? (this.written - this.read) / this.rate : 0, playing: this.playing,
      });
    }
    return true;
  }
}

registerProcessor('pcweb-audio', PcwebAudio);
