// Mixing queued tones into the audio stream, and placing device tones on it.
#include "host/audio/tone_mixer.h"

#include <algorithm>

void ToneMixer::Render(int16_t* out, size_t count) {
  if (silence_.exchange(false, std::memory_order_acq_rel)) {
    activeCount_ = 0;
    synth_.Clear();
    ScheduledTone dropped;
    while (queue_->Pop(&dropped)) {
    }
  }
  int64_t position = position_.load(std::memory_order_relaxed);
  ScheduledTone next;
  while (activeCount_ < kMaxActive && queue_->Pop(&next)) {
    // A tone that arrives after its start begins now, whole, rather than without its ramp in.
    next.startSample = std::max(next.startSample, position);
    active_[activeCount_++] = next;
  }

  while (count > 0) {
    const size_t n = std::min(count, kBlock);
    std::fill(mix_, mix_ + n, 0.0f);
    size_t kept = 0;
    for (size_t i = 0; i < activeCount_; ++i) {
      device::Tone tone = active_[i].tone;
      tone.startMs = 0;  // the tone's own sample 0 is startSample of the stream
      MixTone(tone, sampleRate_, position - active_[i].startSample, mix_, n);
      const int64_t end =
          active_[i].startSample + int64_t(active_[i].tone.lengthMs) * sampleRate_ / 1000;
      // The sounding tones stay in the order they came, so the sums are added in the order
      // the WAV file adds them, and the two give the same samples.
      if (end > position + int64_t(n)) active_[kept++] = active_[i];
    }
    activeCount_ = kept;
    synth_.Finish(mix_, out, n);
    out += n;
    count -= n;
    position += int64_t(n);
  }
  position_.store(position, std::memory_order_release);
}

int64_t ToneScheduler::Schedule(int64_t toneStartMs, int64_t deviceNowMs, int64_t streamPosition) {
  int64_t start = toneStartMs * sampleRate_ / 1000 + offset_;
  // "Too late" is judged by where the device's present falls, not the tone: a tone that starts
  // after it keeps its distance, however far the stream moved between two calls.
  const int64_t now = deviceNowMs * sampleRate_ / 1000 + offset_;
  if (!synced_ || start < streamPosition || now > streamPosition + 4 * latency_) {
    offset_ = streamPosition + latency_ - deviceNowMs * sampleRate_ / 1000;
    synced_ = true;
    start = toneStartMs * sampleRate_ / 1000 + offset_;
  }
  return std::max(start, streamPosition);
}
