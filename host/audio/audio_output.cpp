// The SDL audio device behind AudioOutput; a silent stand-in in builds without SDL.
#include "host/audio/audio_output.h"

#include "host/audio/quiet_standard_error.h"
#include "host/audio/tone_mixer.h"

#if LEAPWICK_AUDIO
#include <SDL.h>
#endif

namespace {
constexpr int32_t kSampleRate = 44100;
constexpr int32_t kBufferSamples = 512;  // about 12 ms a callback
}  // namespace

struct AudioOutput::State {
  ToneQueue queue;
  ToneMixer mixer{&queue, kSampleRate};
  ToneScheduler scheduler{kSampleRate, 2 * kBufferSamples};
  bool paused = false;
#if LEAPWICK_AUDIO
  SDL_AudioDeviceID device = 0;
  bool subsystem = false;
#endif
};

AudioOutput::AudioOutput() : state_(std::make_unique<State>()) {}

#if LEAPWICK_AUDIO

namespace {
void Callback(void* user, Uint8* stream, int length) {
  auto* mixer = static_cast<ToneMixer*>(user);
  mixer->Render(reinterpret_cast<int16_t*>(stream), size_t(length) / sizeof(int16_t));
}
}  // namespace

AudioOutput::~AudioOutput() {
  if (state_->device != 0) SDL_CloseAudioDevice(state_->device);
  if (state_->subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::Open(std::string* notice) {
  if (state_->device != 0) return true;
  // Sound libraries write complaints of their own to standard error when there is no sound
  // card; SDL's error says it in one line.
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *notice = std::string("no sound: ") + SDL_GetError();
    return false;
  }
  state_->subsystem = true;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = Callback;
  want.userdata = &state_->mixer;
  SDL_AudioSpec have{};
  state_->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (state_->device == 0) {
    *notice = std::string("no sound device (") + SDL_GetError() + "); playing without sound";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    state_->subsystem = false;
    return false;
  }
  SDL_PauseAudioDevice(state_->device, 0);
  return true;
}

bool AudioOutput::IsOpen() const {
  return state_->device != 0;
}

void AudioOutput::SetPaused(bool paused) {
  if (state_->device == 0 || paused == state_->paused) return;
  state_->paused = paused;
  if (paused) state_->mixer.Silence();
  state_->scheduler.Reset();
  SDL_PauseAudioDevice(state_->device, paused ? 1 : 0);
}

#else

AudioOutput::~AudioOutput() = default;

bool AudioOutput::Open(std::string* notice) {
  *notice = "no sound: this build has no audio backend";
  return false;
}

bool AudioOutput::IsOpen() const {
  return false;
}

void AudioOutput::SetPaused(bool paused) {
  state_->paused = paused;
}

#endif

void AudioOutput::SetVolume(int32_t percent) {
  state_->mixer.SetVolume(percent);
}

int32_t AudioOutput::Volume() const {
  return state_->mixer.Volume();
}

void AudioOutput::Play(const std::vector<device::Tone>& tones, int64_t deviceNowMs) {
  if (!IsOpen() || state_->paused) return;
  for (const device::Tone& tone : tones) {
    ScheduledTone scheduled;
    scheduled.tone = tone;
    scheduled.startSample =
        state_->scheduler.Schedule(tone.startMs, deviceNowMs, state_->mixer.Position());
    state_->queue.Push(scheduled);  // a full queue drops the tone rather than wait
  }
}
