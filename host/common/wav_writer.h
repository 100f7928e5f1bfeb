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
// A RIFF/WAVE file: PCM, 16 bits, one channel.
std::vector<uint8_t> EncodeWav(const std::vector<int16_t>& samples,
                               int32_t sampleRate = kToneSampleRate);
