// The handheld's speaker through WebAudio: each tone a square wave of its own duty (a periodic
// wave with no DC), with short ramps at both ends so that tones start and stop without a click.
// Overlapping tones are simply summed by the audio graph.
'use strict';

const LeapwickAudio = (() => {
  const kRampSeconds = 0.003;  // as the desktop hosts' synthesis
  const kPeak = 0.4;           // a full-volume tone's swing is twice this
  const kLatencySeconds = 0.05;
  const kHarmonics = 64;

  let context = null;
  let master = null;
  let muted = false;
  let offset = null;  // audio time = device seconds + offset
  const waves = new Map();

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

  // Browsers let a page make sound only after a gesture: call this from one.
  function start() {
    if (context === null) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      context = new Context({ latencyHint: 'interactive' });
      master = context.createGain();
      master.gain.value = muted ? 0 : 1;
      master.connect(context.destination);
    }
    if (context.state === 'suspended') context.resume();
  }

  function setMuted(on) {
    muted = on;
    if (master !== null) master.gain.setTargetAtTime(on ? 0 : 1, context.currentTime, 0.01);
  }

  // Forget the mapping of device time to audio time (after a freeze: the device clock stopped).
  function resync() {
    offset = null;
  }

  // One tone on `context` at audio time `when` (seconds) into `destination`: frequency in Hz,
  // length in ms, volume and duty in percent.
  function scheduleTone(context, destination, when, frequency, lengthMs, volume, duty) {
    const length = lengthMs / 1000;
    const ramp = Math.min(kRampSeconds, length / 3);
    const level = 2 * kPeak * Math.min(volume, 100) / 100;
    const oscillator = context.createOscillator();
    oscillator.setPeriodicWave(waveFor(context, duty));
    oscillator.frequency.value = frequency;
    const gain = context.createGain();
    gain.gain.setValueAtTime(0, when);
    gain.gain.linearRampToValueAtTime(level, when + ramp);
    gain.gain.setValueAtTime(level, when + length - ramp);
    gain.gain.linearRampToValueAtTime(0, when + length);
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

  return { start, play, scheduleTone, setMuted, resync, get running() {
    return context !== null && context.state === 'running';
  } };
})();
