// The speaker's sound, one code for the live mixer and the WAV file: band-limited pulse waves
// with raised-cosine edges (MixTone), then the small speaker's soft top, the listener's volume
// and 16 bits (ToneSynth).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/device/device.h"

constexpr int32_t kToneSampleRate = 44100;
// Each edge of a tone fades over this long, inside the tone's length.
constexpr int32_t kToneRampMs = 3;
// The peak of one tone at full volume, as a fraction of full scale, so that a few overlapping
// tones still fit before clipping.
constexpr float kTonePeak = 0.4f;
// The speaker's low-pass: a two-pole Butterworth, flat below and falling 12 dB an octave above.
constexpr double kSpeakerCutoffHz = 3500;
// A change of the volume glides linearly over this long.
constexpr int32_t kVolumeGlideMs = 20;

// Adds `tone`'s samples for sample indices [firstSample, firstSample + count) (sample 0 is device
// time 0) to `out`, in full-scale units (1.0 = the int16 limit). Each sample depends only on its
// index, so any split of the stream gives the same samples. Allocates nothing, so an audio
// callback can use it.
void MixTone(const device::Tone& tone, int32_t sampleRate, int64_t firstSample, float* out,
             size_t count);

// The gain of a volume in percent (clamped to 0..100): the square of the fraction, so the
// slider's middle sounds about half as loud rather than hardly quieter.
float VolumeGain(int32_t percent);

// The stream after the mix: low-pass, volume, clipping, 16 bits. It keeps the filter's state and
// the gain between calls, so it must see the whole stream in order.
class ToneSynth {
 public:
  explicit ToneSynth(int32_t sampleRate, int32_t volumePercent = 100);

  // Any thread: the gain glides to the new volume from the next Finish on (before the first
  // sample there is nothing to glide from, and it is taken at once).
  void SetVolume(int32_t percent);
  int32_t Volume() const { return volume_.load(std::memory_order_relaxed); }

  // The next `count` samples of the stream: `mix` (MixTone's sums) turned into output. Allocates
  // nothing and takes no lock.
  void Finish(const float* mix, int16_t* out, size_t count);
  // The filter forgets what it heard: after tones were cut off, the next sample is silent.
  void Clear() { z1_ = z2_ = 0; }

 private:
  // Biquad coefficients, normalised (a0 = 1), and its state (transposed direct form II).
  double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double z1_ = 0, z2_ = 0;
  std::atomic<int32_t> volume_;
  int32_t glideSamples_;
  int32_t appliedVolume_;  // the volume the glide heads for
  float gain_;
  float glideStep_ = 0;
  int32_t glideLeft_ = 0;
  bool started_ = false;
};
