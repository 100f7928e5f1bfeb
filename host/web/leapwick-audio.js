// The handheld's speaker through WebAudio, made as the desktop hosts make it (tone_synth.cpp):
// each tone a pulse wave of its own duty (a periodic wave with no DC, band-limited by the
// browser), faded in and out by raised-cosine ramps inside its length, through the small
// speaker's soft top (a Butterworth low-pass at 3.5 kHz), then the listener's volume, which is
// remembered in localStorage. Overlapping tones are simply summed by the audio graph.
'use strict';

const LeapwickAudio = (() => {
  const kRampSeconds = 0.003; // as the desktop hosts' synthesis
  const kPeak = 0.4; // a full-volume tone's swing is twice this
  const kCutoffHz = 3500;
  // WebAudio gives a low-pass's Q in decibels: 1/sqrt(2), Butterworth, is -3.01 dB.
  const kButterworthQ = 20 * Math.log10(Math.SQRT1_2);
  const kGlideSeconds = 0.02; // a volume change glides over this long, as on the desktop
  const kLatencySeconds = 0.05;
  const kHarmonics = 64;
  const kRampPoints = 64;
  const kVolumeKey = 'leapwick:volume';

  let context = null;
  let master = null; // where the tones go: the speaker's low-pass
  let level = null; // the volume (and mute) after it
  let muted = false;
  let offset = null; // audio time = device seconds + offset
  const waves = new Map();

  // The stored volume in percent, 0 to 100; 100 when none is stored, the value is not a whole
  // number in range, or the page may not use storage.
  function storedVolume() {
    try {
      const text = window.localStorage.getItem(kVolumeKey);
      if (text !== null && /^\d{1,3}$/.test(text) && Number(text) <= 100) return Number(text);
    } catch (e) {
      // Storage refused (a private window, a sandbox): the default.
    }
    return 100;
  }
  let volumePercent = storedVolume();

  // The gain of a volume: the square of the fraction, as on the desktop, so the slider's middle
  // sounds about half as loud.
  function gainFor(percent) {
    return muted ? 0 : (percent / 100) * (percent / 100);
  }

  // A pulse wave that is high for `duty` of each period, as Fourier terms, without the DC term:
  // a speaker passes none, and a DC step would thump at every tone.
  function waveFor(audio, duty) {
    const key = Math.round(duty);
    if (audio === context && waves.has(key)) return waves.get(key);
    const d = Math.min(Math.max(key, 1), 99) / 100;
    const real = new Float32Array(kHarmonics + 1);
    const imag = new Float32Array(kHarmonics + 1);
    for (let n = 1; n <= kHarmonics; ++n) {
      real[n] = Math.sin(2 * Math.PI * n * d) / (Math.PI * n);
      imag[n] = (1 - Math.cos(2 * Math.PI * n * d)) / (Math.PI * n);
    }
    const wave = audio.createPeriodicWave(real, imag, { disableNormalization: true });
    if (audio === context) waves.set(key, wave);
    return wave;
  }

  // The gain along a raised-cosine ramp from 0 to `to` (or back), as a curve for the browser to
  // follow.
  function rampCurve(to, rising) {
    const curve = new Float32Array(kRampPoints);
    for (let i = 0; i < kRampPoints; ++i) {
      const x = i / (kRampPoints - 1);
      const shape = 0.5 - 0.5 * Math.cos(Math.PI * (rising ? x : 1 - x));
      curve[i] = to * shape;
    }
    return curve;
  }

  // The small speaker on `audio`: its low-pass into `destination`. Tones go into what it
  // returns; the tests render through it offline.
  function speaker(audio, destination) {
    const filter = audio.createBiquadFilter();
    filter.type = 'lowpass';
    filter.frequency.value = kCutoffHz;
    filter.Q.value = kButterworthQ;
    filter.connect(destination);
    return filter;
  }

  // Browsers let a page make sound only after a gesture: call this from one.
  function start() {
    if (context === null) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      context = new Context({ latencyHint: 'interactive' });
      level = context.createGain();
      level.gain.value = gainFor(volumePercent);
      level.connect(context.destination);
      master = speaker(context, level);
    }
    if (context.state === 'suspended') context.resume();
  }

  // The gain glides to what the volume and the mute say, from wherever it is now.
  function applyLevel() {
    if (level === null) return;
    const now = context.currentTime;
    level.gain.cancelScheduledValues(now);
    level.gain.setValueAtTime(level.gain.value, now);
    level.gain.linearRampToValueAtTime(gainFor(volumePercent), now + kGlideSeconds);
  }

  function setMuted(on) {
    muted = Boolean(on);
    applyLevel();
  }

  // The volume in percent, 0 to 100: rounded and kept in range; anything that is not a number
  // leaves the volume as it was. Remembered for the next visit where the page may store it.
  function setVolume(percent) {
    const value = Number(percent);
    if (
      typeof percent === 'boolean' ||
      percent === null ||
      percent === '' ||
      !Number.isFinite(value)
    ) {
      return volumePercent;
    }
    volumePercent = Math.min(100, Math.max(0, Math.round(value)));
    try {
      window.localStorage.setItem(kVolumeKey, String(volumePercent));
    } catch (e) {
      // Not stored (storage refused or full): the volume still holds for this visit.
    }
    applyLevel();
    return volumePercent;
  }

  function volume() {
    return volumePercent;
  }

  // Forget the mapping of device time to audio time (after a freeze: the device clock stopped).
  function resync() {
    offset = null;
  }

  // One tone on `audio` at audio time `when` (seconds) into `destination`: frequency in Hz,
  // length in ms, volume and duty in percent. The tones keep the desktop's limits: nothing at
  // or above half the rate, and a duty of 0 or 100 % is silence.
  function scheduleTone(audio, destination, when, frequency, lengthMs, volume, duty) {
    if (frequency <= 0 || lengthMs <= 0 || volume <= 0) return;
    if (2 * frequency >= audio.sampleRate || duty <= 0 || duty >= 100) return;
    const length = lengthMs / 1000;
    const ramp = Math.min(kRampSeconds, length / 3);
    const peak = (2 * kPeak * Math.min(volume, 100)) / 100;
    const oscillator = audio.createOscillator();
    oscillator.setPeriodicWave(waveFor(audio, duty));
    oscillator.frequency.value = frequency;
    const gain = audio.createGain();
    gain.gain.value = 0;
    gain.gain.setValueCurveAtTime(rampCurve(peak, true), when, ramp);
    gain.gain.setValueCurveAtTime(rampCurve(peak, false), when + length - ramp, ramp);
    oscillator.connect(gain).connect(destination);
    oscillator.start(when);
    oscillator.stop(when + length + 0.01);
    oscillator.onended = () => gain.disconnect();
  }

  // One tone of the device: start in device ms, frequency in Hz, length in ms, volume and duty in
  // percent. Tones keep their device spacing; the mapping is set again when a tone would land in
  // the past or too far ahead (the two clocks drifted, or the device was frozen).
  function play(startMs, frequency, lengthMs, volume, duty) {
    if (context === null || context.state !== 'running') return;
    if (frequency <= 0 || lengthMs <= 0 || volume <= 0) return;
    const now = context.currentTime;
    let when = offset === null ? -1 : startMs / 1000 + offset;
    if (offset === null || when < now || when > now + 4 * kLatencySeconds) {
      offset = now + kLatencySeconds - startMs / 1000;
      when = startMs / 1000 + offset;
    }
    scheduleTone(context, master, when, frequency, lengthMs, volume, duty);
  }

  return {
    start,
    play,
    scheduleTone,
    speaker,
    setMuted,
    setVolume,
    volume,
    resync,
    get running() {
      return context !== null && context.state === 'running';
    },
  };
})();
