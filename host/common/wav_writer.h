// The speaker's tones as sound: square waves with each tone's volume and duty, overlapping tones
// mixed, a short gain ramp at both edges so no tone clicks; and 16-bit mono WAV files of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/device.h"

constexpr int32_t kToneSampleRate = 44100;
constexpr int32_t kToneRampMs = 3;
// The peak of one tone at full volume, as a fraction of full scale, so that a few overlapping
// tones still fit before clipping.
constexpr float kTonePeak = 0.4f;

// Adds `tone`'s samples for sample indices [firstSample, firstSample + count) (sample 0 is device
// time 0) to `out`, in full-scale units (1.0 = the int16 limit). Allocates nothing, so an audio
// callback can use it.
void MixTone(const device::Tone& tone, int32_t sampleRate, int64_t firstSample, float* out,
             size_t count);

// Every tone mixed, from time 0 to at least `endMs` (longer if a tone runs past it).
std::vector<int16_t> RenderTones(const std::vector<device::Tone>& tones, int64_t endMs,
                                 int32_t sampleRate = kToneSampleRate);
// The most samples a WAV file can hold: its sizes are 32-bit.
constexpr uint64_t kMaxWavSamples = (0xFFFFFFFFull - 36) / 2;
// How many samples RenderTones gives for these tones and `endMs`.
uint64_t ToneSampleCount(const std::vector<device::Tone>& tones, int64_t endMs,
                         int32_t sampleRate = kToneSampleRate);
// A RIFF/WAVE file: PCM, 16 bits, one channel. Throws std::length_error for more than
// kMaxWavSamples samples.
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples,
                               int32_t sampleRate = kToneSampleRate);
// The tones as a WAV file at `path`, written whole or not at all, mixed a piece at a time so
// that a long run needs little memory. False with the reason (also for a run too long for a
// WAV file).
bool WriteToneWav(const std::string& path, const std::vector<device::Tone>& tones, int64_t endMs,
                  std::string* error, int32_t sampleRate = kToneSampleRate);
