// Pulse waves without aliasing or clicks, and the speaker stage every host's sound goes through.
#include "host/audio/tone_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// What turns a jump of height 2 at phase 0 into a band-limited one (polyBLEP): `t` is the phase
// in periods, [0, 1), and `dt` the phase a sample moves. Only the sample on each side of the jump
// changes; the rest of the wave stays as it is.
double PolyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

void MixTone(const device::Tone& tone, int32_t sampleRate, int64_t firstSample, float* out,
             size_t count) {
  if (tone.frequency <= 0 || tone.lengthMs <= 0 || tone.volume <= 0 || sampleRate <= 0) return;
  // A pitch at or above half the rate cannot be carried; it would only alias.
  if (int64_t(tone.frequency) * 2 >= sampleRate) return;
  // A duty of 0 or 100 % is a constant level, which without DC is silence.
  const int32_t dutyPercent = std::clamp(tone.duty, 0, 100);
  if (dutyPercent == 0 || dutyPercent == 100) return;
  const int64_t start = tone.startMs * sampleRate / 1000;
  const int64_t length = int64_t(tone.lengthMs) * sampleRate / 1000;
  const int64_t from = std::max(start, firstSample);
  const int64_t to = std::min(start + length, firstSample + int64_t(count));
  if (from >= to) return;

  const double duty = dutyPercent / 100.0;
  const double peak = kTonePeak * std::clamp(tone.volume, 0, 100) / 100.0;
  // High for `duty` of each period and low for the rest, with no DC: a speaker passes none, and
  // a DC step under the ramp would thump. The jump between the two is 2 * peak.
  const double high = peak * 2 * (1 - duty);
  const double low = -peak * 2 * duty;
  // The ramp is at most a third of the tone, so a short tone still reaches its level.
  const int64_t ramp =
      std::max<int64_t>(1, std::min<int64_t>(int64_t(kToneRampMs) * sampleRate / 1000, length / 3));
  const double dt = double(tone.frequency) / sampleRate;
  for (int64_t s = from; s < to; ++s) {
    const int64_t i = s - start;
    double phase = double(i) * dt;
    phase -= std::floor(phase);
    double fall = phase - duty;
    if (fall < 0) fall += 1.0;
    double value =
        (phase < duty ? high : low) + peak * PolyBlep(phase, dt) - peak * PolyBlep(fall, dt);
    // Raised-cosine edges, the same at both ends: no step, and no corner for the ear to hear.
    const int64_t edge = std::min(i, length - 1 - i);
    if (edge < ramp) {
      value *= 0.5 - 0.5 * std::cos(std::numbers::pi * (double(edge) + 0.5) / double(ramp));
    }
    out[s - firstSample] += float(value);
  }
}

float VolumeGain(int32_t percent) {
  const float fraction = float(std::clamp(percent, 0, 100)) / 100.0f;
  return fraction * fraction;
}

ToneSynth::ToneSynth(int32_t sampleRate, int32_t volumePercent)
    : volume_(std::clamp(volumePercent, 0, 100)),
      glideSamples_(std::max(1, kVolumeGlideMs * std::max(1, sampleRate) / 1000)),
      appliedVolume_(volume_.load()),
      gain_(VolumeGain(appliedVolume_)) {
  // The cookbook low-pass with Q = 1/sqrt(2); a low rate keeps the corner below its Nyquist.
  const double rate = std::max(1, sampleRate);
  const double cutoff = std::min(kSpeakerCutoffHz, 0.45 * rate);
  const double w0 = 2 * std::numbers::pi * cutoff / rate;
  const double alpha = std::sin(w0) / std::numbers::sqrt2;
  const double cosine = std::cos(w0);
  const double a0 = 1 + alpha;
  b0_ = (1 - cosine) / 2 / a0;
  b1_ = (1 - cosine) / a0;
  b2_ = b0_;
  a1_ = -2 * cosine / a0;
  a2_ = (1 - alpha) / a0;
}

void ToneSynth::SetVolume(int32_t percent) {
  volume_.store(std::clamp(percent, 0, 100), std::memory_order_relaxed);
}

void ToneSynth::Finish(const float* mix, int16_t* out, size_t count) {
  const int32_t volume = volume_.load(std::memory_order_relaxed);
  if (volume != appliedVolume_) {
    appliedVolume_ = volume;
    glideLeft_ = started_ ? glideSamples_ : 0;
    if (!started_) gain_ = VolumeGain(volume);
    glideStep_ = (VolumeGain(volume) - gain_) / float(glideSamples_);
  }
  started_ = started_ || count > 0;
  for (size_t i = 0; i < count; ++i) {
    const double x = mix[i];
    const double y = b0_ * x + z1_;
    z1_ = b1_ * x - a1_ * y + z2_;
    z2_ = b2_ * x - a2_ * y;
    // Silence decays towards denormals, which are slow; nothing that small is heard.
    if (std::abs(z1_) < 1e-20) z1_ = 0;
    if (std::abs(z2_) < 1e-20) z2_ = 0;
    if (glideLeft_ > 0) gain_ = --glideLeft_ == 0 ? VolumeGain(appliedVolume_) : gain_ + glideStep_;
    out[i] = int16_t(std::lround(std::clamp(y * double(gain_), -1.0, 1.0) * 32767.0));
  }
}
