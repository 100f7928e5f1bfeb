// The SDL audio device behind AudioOutput; a silent stand-in in builds without SDL.
#include "host/audio/audio_output.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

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
  enum class Phase { Closed, Opening, Open, Failed };

  // While the device is opening the stream is reckoned from the moment the opening began, so
  // that tones played meanwhile can be placed on it.
  int64_t StreamPosition() const {
    if (phase == Phase::Open) return mixer.Position();
    const auto elapsed = std::chrono::steady_clock::now() - openingSince;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kSampleRate /
           1000000;
  }

  ToneQueue queue;
  ToneMixer mixer{&queue, kSampleRate};
  ToneScheduler scheduler{kSampleRate, 2 * kBufferSamples};  // the host thread's
  std::thread opener;
  std::chrono::steady_clock::time_point openingSince;
  bool sayNotice = true;
  // The host thread and the opening thread share the rest; the audio callback takes no lock.
  std::mutex mutex;
  Phase phase = Phase::Closed;
  bool paused = false;
  std::string notice;  // not yet said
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

// Opens the device, paused; the subsystem is left on only when it worked.
SDL_AudioDeviceID OpenDevice(ToneMixer* mixer, std::string* notice) {
  // Sound libraries write complaints of their own to standard error when there is no sound
  // card; SDL's error says it in one line.
  SievedStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *notice = std::string("no sound: ") + SDL_GetError();
    return 0;
  }
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = Callback;
  want.userdata = mixer;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) {
    *notice = std::string("no sound device (") + SDL_GetError() + "); playing without sound";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  return device;
}

// The opening's end, with the state locked: a device that opened starts where the stream is
// reckoned to be, and plays unless the host paused meanwhile.
bool Opened(AudioOutput::State* state, SDL_AudioDeviceID device) {
  if (device == 0) {
    state->phase = AudioOutput::State::Phase::Failed;
    return false;
  }
  state->mixer.StartAt(state->StreamPosition());
  state->device = device;
  state->subsystem = true;
  state->phase = AudioOutput::State::Phase::Open;
  if (!state->paused) SDL_PauseAudioDevice(device, 0);
  return true;
}
}  // namespace

AudioOutput::~AudioOutput() {
  if (state_->opener.joinable()) state_->opener.join();
  if (state_->device != 0) SDL_CloseAudioDevice(state_->device);
  if (state_->subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOutput::Open(std::string* notice) {
  FinishOpening();
  State& state = *state_;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.phase == State::Phase::Open) return true;
    state.phase = State::Phase::Opening;
    state.openingSince = std::chrono::steady_clock::now();
  }
  const SDL_AudioDeviceID device = OpenDevice(&state.mixer, notice);
  std::lock_guard<std::mutex> lock(state.mutex);
  return Opened(&state, device);
}

void AudioOutput::OpenInBackground(bool sayNotice) {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.phase != State::Phase::Closed) return;
  state.phase = State::Phase::Opening;
  state.openingSince = std::chrono::steady_clock::now();
  state.sayNotice = sayNotice;
  state.opener = std::thread([&state] {
    std::string notice;
    const SDL_AudioDeviceID device = OpenDevice(&state.mixer, &notice);
    SDL_TLSCleanup();  // SDL keeps its error text for each thread, and this one is not SDL's
    std::lock_guard<std::mutex> opened(state.mutex);
    if (Opened(&state, device)) return;
    if (state.sayNotice) {
      std::fprintf(stderr, "leapwick: %s\n", notice.c_str());
    } else {
      state.notice = notice;
    }
  });
}

bool AudioOutput::IsOpen() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->phase == State::Phase::Open;
}

void AudioOutput::SetPaused(bool paused) {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  const bool live = state.phase == State::Phase::Open || state.phase == State::Phase::Opening;
  if (!live || paused == state.paused) return;
  state.paused = paused;
  if (paused) state.mixer.Silence();
  state.scheduler.Reset();
  if (state.device != 0) SDL_PauseAudioDevice(state.device, paused ? 1 : 0);
}

#else

AudioOutput::~AudioOutput() = default;

bool AudioOutput::Open(std::string* notice) {
  *notice = "no sound: this build has no audio backend";
  return false;
}

void AudioOutput::OpenInBackground(bool sayNotice) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->phase != State::Phase::Closed) return;
  state_->phase = State::Phase::Failed;
  Open(&state_->notice);
  if (sayNotice) {
    std::fprintf(stderr, "leapwick: %s\n", state_->notice.c_str());
    state_->notice.clear();
  }
}

bool AudioOutput::IsOpen() const {
  return false;
}

void AudioOutput::SetPaused(bool paused) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->paused = paused;
}

#endif

void AudioOutput::Silence() {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  const bool live = state.phase == State::Phase::Open || state.phase == State::Phase::Opening;
  if (!live || state.paused) return;  // a paused output is silent, and starts afresh on resume
  state.mixer.Silence();
  state.scheduler.Reset();
}

void AudioOutput::SetVolume(int32_t percent) {
  state_->mixer.SetVolume(percent);
}

int32_t AudioOutput::Volume() const {
  return state_->mixer.Volume();
}

std::string AudioOutput::FinishOpening() {
  if (state_->opener.joinable()) state_->opener.join();
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::string notice;
  notice.swap(state_->notice);
  return notice;
}

void AudioOutput::Play(const std::vector<device::Tone>& tones, int64_t deviceNowMs) {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  const bool live = state.phase == State::Phase::Open || state.phase == State::Phase::Opening;
  if (!live || state.paused) return;
  for (const device::Tone& tone : tones) {
    ScheduledTone scheduled;
    scheduled.tone = tone;
    scheduled.startSample =
        state.scheduler.Schedule(tone.startMs, deviceNowMs, state.StreamPosition());
    state.queue.Push(scheduled);  // a full queue drops the tone rather than wait
  }
}
