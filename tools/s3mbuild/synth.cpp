/*
 * Renders one instrument into a finished sample, working in doubles until the final rounding.
 * synthesise() reads and range-checks parameters through Context, settles the loop length and the
 * tuned root, then renders every layer through its own oscillators or noise, filter and envelope
 * into one mix buffer. A second pass applies the instrument's filter, envelope, drive and fade and
 * measures the peak that the last pass scales by. Filters, phases and noise generators carry state
 * from frame to frame, so frames must be computed once each and in order. The loop has to be
 * settled before any layer is rendered, because every pitch is tuned to it.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>

namespace s3m {
namespace {

constexpr double kPi = 3.14159265358979323846;

using Params = std::map<std::string, double>;

const std::set<std::string> kEnvelopeKeys = {"attack_ms", "decay_ms", "sustain", "curve"};
const std::set<std::string> kFilterKeys = {"lowpass_hz", "lowpass_end_hz", "filter_ms", "resonance", "highpass_hz"};
const std::set<std::string> kInstrumentKeys = {"rate_hz", "bits", "volume", "length_ms", "root",
                                               "loop_ms", "peak", "drive", "fade_ms"};
const std::set<std::string> kLayerKeys = {"level", "hz", "semitones", "cents", "end_hz", "end_semitones",
                                          "sweep_ms", "voices", "spread_cents", "width", "seed", "delay_ms"};
const std::set<std::string> kWaves = {"sine", "triangle", "saw", "square", "pulse", "noise"};

// Ties the parameter checks to one instrument so that each error names its place. It holds a
// reference, so the instrument must outlive it.
struct Context {
  const Instrument& ins;
  [[noreturn]] void fail(const std::string& what) const {
    throw SongError(ins.where + ": instrument " + ins.name + ": " + what);
  }
  // A missing key returns the fallback without a range check, so a fallback may lie outside lo-hi:
  // lowpass_hz falls back to 0 though a written value must be at least 10. Both bounds are
  // inclusive.
  double get(const Params& p, const std::string& key, double fallback, double lo, double hi) const {
    auto it = p.find(key);
    if (it == p.end()) return fallback;
    if (it->second < lo || it->second > hi) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%s %g is out of range %g-%g", key.c_str(), it->second, lo, hi);
      fail(buf);
    }
    return it->second;
  }
  // Envelope and filter keys are accepted on layers and instruments alike; own adds the keys of
  // just one of them.
  void checkKeys(const Params& p, const std::set<std::string>& own) const {
    for (auto& [k, v] : p)
      if (!own.count(k) && !kEnvelopeKeys.count(k) && !kFilterKeys.count(k)) fail("unknown parameter " + k);
  }
};

// Attack (linear), then a power-curve decay to the sustain level.
struct Envelope {
  double attack_s = 0, decay_s = 0, sustain = 1, curve = 3;
  double settle_s() const { return attack_s + decay_s; }
  // Takes t in seconds from the start of the sound, not negative. With attack 10 ms, decay 100 ms,
  // sustain 0 and curve 3, t = 60 ms is halfway through the decay and gives 0.5^3 = 0.125. A zero
  // attack skips the first branch and a zero decay returns early, so neither is ever divided by.
  double at(double t) const {
    if (t < attack_s) return t / attack_s;
    t -= attack_s;
    if (decay_s <= 0) return sustain;
    if (t >= decay_s) return sustain;
    return sustain + (1 - sustain) * std::pow(1 - t / decay_s, curve);
  }
};

Envelope readEnvelope(const Context& c, const Params& p) {
  Envelope e;
  e.attack_s = c.get(p, "attack_ms", 0, 0, 60000) / 1000;
  e.decay_s = c.get(p, "decay_ms", 0, 0, 60000) / 1000;
  // The default depends on the decay just read: a decaying sound falls to silence, one without a
  // decay holds full level.
  e.sustain = c.get(p, "sustain", e.decay_s > 0 ? 0 : 1, 0, 1);
  e.curve = c.get(p, "curve", 3, 0.1, 20);
  return e;
}

// Zero-delay-feedback state-variable filter (lowpass or highpass output).
struct Svf {
  // The filter's memory between samples. Each signal needs its own Svf, stepped once per frame.
  double ic1 = 0, ic2 = 0;
  double step(double x, double cutoff_hz, double rate_hz, double resonance, bool highpass) {
    // Held below half the sample rate, where the tangent in the next step would run to infinity.
    double fc = std::min(cutoff_hz, rate_hz * 0.49);
    double g = std::tan(kPi * fc / rate_hz);
    // Damping: resonance 0 gives 2, and the 0.95 limit of readFilter gives 0.1, so some damping
    // remains.
    double k = 2.0 - 2.0 * resonance;
    double a1 = 1 / (1 + g * (g + k));
    double v3 = x - ic2;
    double v1 = a1 * ic1 + g * a1 * v3;
    double v2 = ic2 + g * v1;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    return highpass ? x - k * v1 - v2 : v2;
  }
};

struct Filter {
  bool lowpass = false, highpass = false;
  double lp_start_hz = 0, lp_end_hz = 0, sweep_s = 0, resonance = 0, hp_hz = 0;
  Svf lp, hp;
  double settle_s() const { return sweep_s; }
  // The cutoff glides by equal ratios: from 8000 to 500 Hz in 100 ms it passes 2000 Hz at 50 ms.
  // Without a sweep time the start cutoff holds throughout.
  double cutoff(double t) const {
    if (sweep_s <= 0 || t >= sweep_s) return sweep_s > 0 ? lp_end_hz : lp_start_hz;
    return lp_start_hz * std::pow(lp_end_hz / lp_start_hz, t / sweep_s);
  }
  double step(double x, double t, double rate_hz) {
    if (lowpass) x = lp.step(x, cutoff(t), rate_hz, resonance, false);
    if (highpass) x = hp.step(x, hp_hz, rate_hz, 0.3, true);
    return x;
  }
};

Filter readFilter(const Context& c, const Params& p) {
  Filter f;
  // The presence of the key switches a filter on, so the 0 fallbacks below never reach a running
  // filter.
  f.lowpass = p.count("lowpass_hz") != 0;
  f.highpass = p.count("highpass_hz") != 0;
  f.lp_start_hz = c.get(p, "lowpass_hz", 0, 10, 100000);
  f.lp_end_hz = c.get(p, "lowpass_end_hz", f.lp_start_hz, 10, 100000);
  f.sweep_s = c.get(p, "filter_ms", 0, 0, 60000) / 1000;
  f.resonance = c.get(p, "resonance", 0, 0, 0.95);
  f.hp_hz = c.get(p, "highpass_hz", 0, 1, 100000);
  if (!f.lowpass && (p.count("lowpass_end_hz") || p.count("filter_ms") || p.count("resonance")))
    c.fail("a cutoff sweep or resonance needs lowpass_hz");
  return f;
}

// The state must not start at 0, since shifts and xors would keep it there. Output lies strictly
// between -1 and 1; from state 1 the next state is 270369, which gives about -0.99987.
struct XorShift {
  uint32_t s;
  double next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<double>(s) / 2147483648.0 - 1.0;
  }
};

enum class Wave { Sine, Triangle, Saw, Square, Pulse, Noise };

// Any other name falls through to noise, so the caller must check it against kWaves first.
Wave waveOf(const std::string& name) {
  if (name == "sine") return Wave::Sine;
  if (name == "triangle") return Wave::Triangle;
  if (name == "saw") return Wave::Saw;
  if (name == "square") return Wave::Square;
  if (name == "pulse") return Wave::Pulse;
  return Wave::Noise;
}

// One band-limited oscillator voice: the partials are summed by rotating a phasor, so each
// sample costs a complex multiply or two per partial.
double bandLimited(Wave wave, double phase_cycles, double freq_hz, double rate_hz, double width) {
  double theta = 2 * kPi * phase_cycles;
  if (wave == Wave::Sine) return std::sin(theta);
  // Counts the harmonics up to 0.45 of the rate: at 22050 Hz, 261.63 Hz gets 37. The 1 Hz floor
  // bounds the count for very low pitches.
  int partials = static_cast<int>(0.45 * rate_hz / std::max(freq_hz, 1.0));
  if (partials < 1) return 0;
  // z stands for harmonic k, and its imaginary part is sin(k * theta); multiplying by step moves
  // on to harmonic k + 1 without another sine call.
  std::complex<double> step(std::cos(theta), std::sin(theta)), z = step;
  double sum = 0;
  switch (wave) {
    case Wave::Saw:
      for (int k = 1; k <= partials; ++k, z *= step) sum += z.imag() / k;
      return sum * (2 / kPi);
    case Wave::Square:
      for (int k = 1; k <= partials; ++k, z *= step)
        if (k & 1) sum += z.imag() / k;
      return sum * (4 / kPi);
    case Wave::Triangle:
      for (int k = 1; k <= partials; ++k, z *= step)
        if (k & 1) sum += ((k & 2) ? -z.imag() : z.imag()) / (double(k) * k);
      return sum * (8 / (kPi * kPi));
    default: {  // pulse: a saw minus a saw delayed by the duty cycle
      // w tracks the same harmonics delayed by width. The result spans 1 with a mean of zero:
      // width 0.25 sits near 0.75 for a quarter of the cycle and near -0.25 for the rest.
      std::complex<double> back = std::polar(1.0, -2 * kPi * width) * step, w = back;
      for (int k = 1; k <= partials; ++k, z *= step, w *= back) sum += (z.imag() - w.imag()) / k;
      return sum * (1 / kPi);
    }
  }
}

}  // namespace

// Twelve steps double the pitch, and fractions are allowed: index 57 gives 440 Hz.
double noteFrequency_hz(double note_index) {
  // note index 48 is the stored C of octave 4, written C-5: middle C.
  return kMiddleC_hz * std::pow(2.0, (note_index - 48) / 12.0);
}

Sample synthesise(const Instrument& ins) {
  Context c{ins};
  c.checkKeys(ins.params, kInstrumentKeys);
  if (!ins.params.count("length_ms")) c.fail("length_ms is required");
  const double rate_hz = c.get(ins.params, "rate_hz", 22050, 4000, 48000);
  const int bits = static_cast<int>(c.get(ins.params, "bits", 8, 8, 16));
  // The range check alone would let 9 to 15 through.
  if (bits != 8 && bits != 16) c.fail("bits is 8 or 16");
  const double length_s = c.get(ins.params, "length_ms", 0, 1, 20000) / 1000;
  const double root = c.get(ins.params, "root", 48, 0, 95);
  const bool looped = ins.params.count("loop_ms") != 0;
  const double loop_s = c.get(ins.params, "loop_ms", 0, 5, 20000) / 1000;
  // Also keeps the loop start, computed below as length minus loop, from going negative.
  if (looped && loop_s > length_s) c.fail("loop_ms is longer than length_ms");
  const double peak = c.get(ins.params, "peak", 0.97, 0.01, 1);
  const double drive = c.get(ins.params, "drive", 0, 0, 20);
  const double fade_s = c.get(ins.params, "fade_ms", 4, 0, 20000) / 1000;
  Envelope env = readEnvelope(c, ins.params);
  Filter filter = readFilter(c, ins.params);

  // The root's pitch as the sample holds it; with a loop, the loop holds whole cycles of it.
  double root_hz = noteFrequency_hz(root);
  uint32_t frames = static_cast<uint32_t>(std::lround(length_s * rate_hz));
  uint32_t loop_frames = 0, loop_start = 0;
  if (looped) {
    // Every pitched voice must fit whole cycles of the loop too, so each is moved to the nearest
    // whole number of cycles; of the loop lengths within a quarter of loop_ms, the one that moves
    // the root and the voices least (in cents) is taken, the nearest to loop_ms among equals.
    const double true_root_hz = root_hz;
    // Returns the largest shift, in cents, that a loop of lf frames would force on the root or on
    // any voice.
    auto worst_cents = [&](uint32_t lf) {
      const double r_hz = std::round(lf * true_root_hz / rate_hz) * rate_hz / lf;
      auto cents = [](double a, double b) { return std::abs(1200 * std::log2(a / b)); };
      double worst = cents(r_hz, true_root_hz);
      for (const Layer& layer : ins.layers) {
        if (layer.wave == "noise") continue;
        const Params& p = layer.params;
        // Reads raw values: layers are range-checked only when they are rendered, after this
        // search. That is why voices is forced to at least 1 below.
        auto value = [&](const char* k, double d) { auto it = p.find(k); return it == p.end() ? d : it->second; };
        const double offset = value("semitones", 0) + value("cents", 0) / 100;
        double hz = p.count("hz") ? value("hz", 1) : r_hz * std::pow(2.0, offset / 12);
        // Only the final pitch matters, since sweeps must be over before the loop begins.
        if (p.count("end_hz")) hz = value("end_hz", hz);
        if (p.count("end_semitones")) hz = r_hz * std::pow(2.0, (offset + value("end_semitones", 0)) / 12);
        const int voices = std::max(1, static_cast<int>(value("voices", 1)));
        const double spread = value("spread_cents", 0);
        for (int v = 0; v < voices; ++v) {
          double f = hz * std::pow(2.0, (voices == 1 ? 0 : spread * (double(v) / (voices - 1) - 0.5)) / 1200);
          double whole = std::max(1.0, std::round(f * lf / rate_hz)) * rate_hz / lf;
          worst = std::max(worst, cents(whole, f));
        }
      }
      return worst;
    };
    const double wanted = loop_s * rate_hz;
    uint32_t best = 0;
    double best_cents = 0;
    // With loop_ms 20 at 22050 Hz, 441 frames are wanted and 330 to 551 are tried. A lone voice at
    // C-5 would fit 5.23 cycles into 441 and land 79 cents flat; 337 frames hold four cycles at
    // 261.72 Hz, under a cent off, and win.
    for (uint32_t lf = std::max<uint32_t>(2, uint32_t(wanted * 0.75)); lf <= uint32_t(wanted * 1.25); ++lf) {
      const double e = worst_cents(lf);
      // The 1e-9 margins treat rounding noise as a tie, so that distance from the wanted length
      // decides. best == 0 means nothing has been chosen yet.
      if (best == 0 || e < best_cents - 1e-9 ||
          (e < best_cents + 1e-9 && std::abs(lf - wanted) < std::abs(best - wanted))) {
        best = lf;
        best_cents = e;
      }
    }
    const double cycles = std::max(1.0, std::round(best * root_hz / rate_hz));
    loop_frames = best;
    // From here on root_hz is the tuned pitch; the layers and the C-5 rate both follow it.
    root_hz = cycles * rate_hz / loop_frames;
    // The start comes from the requested loop length and the end from the chosen one, so the total
    // may differ from length_ms: 500 ms with the 337-frame loop gives 10584 + 337 = 10921 frames,
    // not 11025.
    loop_start = static_cast<uint32_t>(std::lround((length_s - loop_s) * rate_hz));
    frames = loop_start + loop_frames;
  }
  const double loop_start_s = loop_start / rate_hz;
  // A level, cutoff or pitch still moving inside the loop would jump back at every repeat. The
  // small margin accepts a change that ends exactly at the loop start.
  auto settled = [&](double settle_s, const std::string& what) {
    if (looped && settle_s > loop_start_s + 1e-9) c.fail(what + " has not settled when the loop begins");
  };
  settled(env.settle_s(), "the envelope");
  settled(filter.settle_s(), "the filter sweep");
  // Pitches inside a loop are moved to the nearest whole number of cycles of the loop.
  auto tune = [&](double hz) {
    if (!looped) return hz;
    return std::max(1.0, std::round(hz * loop_frames / rate_hz)) * rate_hz / loop_frames;
  };

  std::vector<double> mix(frames, 0.0);
  for (const Layer& layer : ins.layers) {
    if (!kWaves.count(layer.wave)) c.fail("unknown wave \"" + layer.wave + "\"");
    c.checkKeys(layer.params, kLayerKeys);
    const Params& p = layer.params;
    const double level = c.get(p, "level", 1, 0, 10);
    const double delay_s = c.get(p, "delay_ms", 0, 0, 20000) / 1000;
    const int voices = static_cast<int>(c.get(p, "voices", 1, 1, 16));
    const double spread = c.get(p, "spread_cents", 0, 0, 1200);
    const double width = c.get(p, "width", 0.5, 0.01, 0.99);
    const double offset = c.get(p, "semitones", 0, -96, 96) + c.get(p, "cents", 0, -1200, 1200) / 100;
    double start_hz = p.count("hz") ? c.get(p, "hz", 0, 1, 20000) : root_hz * std::pow(2.0, offset / 12);
    double end_hz = start_hz;
    if (p.count("end_hz")) end_hz = c.get(p, "end_hz", 0, 1, 20000);
    // Counts from the root plus the layer's offset, even when hz sets the start, and overrides
    // end_hz. With semitones 12, an end_semitones of -12 ends on the root.
    if (p.count("end_semitones"))
      end_hz = root_hz * std::pow(2.0, (offset + c.get(p, "end_semitones", 0, -96, 96)) / 12);
    const double sweep_s = c.get(p, "sweep_ms", 0, 0, 60000) / 1000;
    if (end_hz != start_hz && sweep_s <= 0) c.fail("a pitch sweep needs sweep_ms");
    Envelope lenv = readEnvelope(c, p);
    Filter lfilter = readFilter(c, p);
    // A layer's envelope and sweeps run on a clock that starts after its delay, so the delay adds
    // to each settling time.
    settled(delay_s + lenv.settle_s(), "a layer's envelope");
    settled(delay_s + lfilter.settle_s(), "a layer's filter sweep");
    settled(delay_s + sweep_s, "a layer's pitch sweep");
    if (layer.wave == "noise" && (p.count("hz") || p.count("end_hz") || p.count("voices")))
      c.fail("noise has no pitch");

    // Each voice keeps its ratio to the layer's pitch; in a loop each ends on whole cycles.
    // (each voice's ratio is to the layer's pitch as tuned, so that voice times pitch is the
    // voice's own tuned pitch)
    std::vector<double> ratio(voices), phase(voices);
    // Seeded from the layer's line number, so phases differ between layers yet repeat from run to
    // run; moving a layer to another line changes its sound when it has several voices.
    XorShift phases{0x9E3779B9u ^ static_cast<uint32_t>(layer.line)};
    const double tuned_end_hz = tune(end_hz);
    for (int v = 0; v < voices; ++v) {
      double cents = voices == 1 ? 0 : spread * (double(v) / (voices - 1) - 0.5);
      ratio[v] = tune(end_hz * std::pow(2.0, cents / 1200)) / tuned_end_hz;
      phase[v] = v == 0 ? 0 : (phases.next() + 1) / 2;
    }
    end_hz = tuned_end_hz;
    // Without a written end pitch the start takes the tuned value too, so the pitch stays
    // constant. A written sweep keeps its untuned start, which lies before the loop.
    if (!p.count("end_hz") && !p.count("end_semitones")) start_hz = end_hz;

    const Wave wave = waveOf(layer.wave);
    std::vector<double> noise;
    if (wave == Wave::Noise) {
      XorShift gen{static_cast<uint32_t>(c.get(p, "seed", 1, 1, 4294967295.0))};
      // For a looped sample the noise repeats every loop_frames, so the frame after the loop's end
      // would equal its first and the seam does not show.
      noise.resize(looped ? loop_frames : frames);
      for (double& n : noise) n = gen.next();
    }
    for (uint32_t i = 0; i < frames; ++i) {
      double t = i / rate_hz - delay_s;
      if (t < 0) continue;
      double x = 0;
      if (wave == Wave::Noise) {
        x = noise[i % noise.size()];
      } else {
        // Equal ratios again: 200 to 50 Hz in 100 ms passes 100 Hz at 50 ms. After the sweep the
        // exact tuned end pitch is used.
        double hz = (sweep_s > 0 && t < sweep_s) ? start_hz * std::pow(end_hz / start_hz, t / sweep_s) : end_hz;
        for (int v = 0; v < voices; ++v) {
          double f = hz * ratio[v];
          x += bandLimited(wave, phase[v], f, rate_hz, width);
          // Phase is accumulated rather than computed from t, so a changing pitch causes no jumps
          // in the wave. Dropping whole cycles keeps it within 0-1.
          phase[v] += f / rate_hz;
          phase[v] -= std::floor(phase[v]);
        }
        // Voices at unrelated phases add in power, not amplitude, so four voices are divided by 2
        // to keep the loudness near that of one.
        x /= std::sqrt(double(voices));
      }
      x = lfilter.step(x, t, rate_hz);
      mix[i] += level * lenv.at(t) * x;
    }
  }

  double top = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    double t = i / rate_hz;
    double x = filter.step(mix[i], t, rate_hz) * env.at(t);
    // Runs before normalising, so layer levels also decide how hard the signal saturates.
    if (drive > 0) x = std::tanh(drive * x);
    // A looped sample is left alone, as a fade would dip the level on every repeat.
    if (!looped && fade_s > 0 && t > length_s - fade_s) x *= std::max(0.0, (length_s - t) / fade_s);
    mix[i] = x;
    top = std::max(top, std::abs(x));
  }
  // Also protects the division by top below.
  if (top <= 0) c.fail("renders to silence");

  Sample s;
  s.name = ins.title;
  s.filename = ins.name.substr(0, 12);
  s.volume = static_cast<uint8_t>(c.get(ins.params, "volume", 64, 0, 64));
  // Playing at this rate puts the root at its true pitch and undoes the loop's tuning: root 36 at
  // 22050 Hz gives 44100, and the 261.72 Hz root above gives 22042.
  double c5 = rate_hz * noteFrequency_hz(48) / root_hz;
  if (c5 > 65535) c.fail("its C-5 rate would exceed 65535 Hz: lower rate_hz or raise root");
  s.c5_rate_hz = static_cast<uint32_t>(std::lround(c5));
  s.sixteen_bit = bits == 16;
  s.looped = looped;
  s.loop_start = loop_start;
  // One past the last frame, since the loop runs to the end of the sample.
  s.loop_end = frames;
  if (!looped) s.loop_end = 0;
  const double full = bits == 16 ? 32767 : 127;
  s.frames.resize(frames);
  // The loudest frame lands on peak times full scale: 0.97 in 8 bits is 123.19, stored as 123 or
  // -123.
  for (uint32_t i = 0; i < frames; ++i)
    s.frames[i] = static_cast<int16_t>(std::clamp<long>(std::lround(mix[i] / top * peak * full), -full - 1, full));
  return s;
}

}  // namespace s3m
