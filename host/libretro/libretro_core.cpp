// The libretro core: the session as a host of a libretro frontend (RetroArch), which owns the
// window, the sound, the controller, the save states, rewind and run-ahead.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/tone_synth.h"
#include "host/config/key_names.h"
#include "host/libretro/libretro_abi.h"
#include "host/session/frontend.h"
#include "host/session/session.h"
#include "host/window/lcd_view.h"
#include "platform/module.h"

namespace {

// 60 frames a second, as a display shows them: a frame is 5/3 of the handheld's 10 ms ticks,
// the remainder carried in the frame count, so a frame's end is the tick (frame * 5) / 3.
constexpr int64_t kFps = 60;
constexpr int64_t kTicksPerSecond = 1000 / device::kTickMs;
constexpr int64_t TickOfFrame(int64_t frame) {
  return frame * kTicksPerSecond / kFps;
}
// The sound lags the picture by a tick: a tone starting before the handheld's now is known.
constexpr int64_t kSoundLagMs = 2 * device::kTickMs;
// A state: this header, then the session's state (a slot file's bytes), within a fixed size.
constexpr size_t kStateBytes = size_t(1) << 20;
constexpr uint32_t kStateMagic = 0x5352574C;  // "LWRS"
struct StateHeader {
  uint32_t magic = kStateMagic;
  uint32_t length = 0;  // of the session's state after the header
  int64_t frame = 0;
  uint32_t buttons = 0;  // the RetroPad's, at the end of the frame
  int32_t rollKind = 0;  // the roll the d-pad repeats
  int64_t nextRollMs = 0;
};
constexpr int64_t kRollPeriodMs = 50;  // as the window repeats a held roll

retro::EnvironmentFn environment;
retro::VideoRefreshFn videoRefresh;
retro::AudioBatchFn audioBatch;
retro::InputPollFn inputPoll;
retro::InputStateFn inputState;
retro::LogPrintf logPrintf;

void Log(int level, const std::string& text) {
  if (logPrintf != nullptr) {
    logPrintf(level, "[leapwick] %s\n", text.c_str());
  } else {
    std::fprintf(stderr, "[leapwick] %s\n", text.c_str());
  }
}

// The frontend's side of the session's contract.
struct Core : Frontend {
  Session session;
  device::DeviceType type = device::DeviceType::Large;
  StateHeader pad;              // the frame count and the d-pad's repeat, kept in every state
  int64_t runs = 0;             // frames run, never going back: the host's clock
  std::vector<HostEvent> keys;  // from the keyboard callback, for the next frame
  std::vector<uint32_t> frame;
  ToneTape tape;
  ToneSynth synth{kToneSampleRate};
  int64_t soundSample = -1;  // the next sample of the tone stream to give
  bool sound = true;
  std::vector<float> mix;
  std::vector<int16_t> mono, stereo;

  void Picture(const device::DisplayImage& image, int64_t) override {
    frame.resize(size_t(image.width) * size_t(image.height));
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x)
        frame[size_t(y) * size_t(image.width) + size_t(x)] =
            image.Pixel(x, y) ? kLcdDark : kLcdPale;
    }
  }
  void Note(const std::string& text) override {
    if (text.empty()) return;
    Log(retro::kLogInfo, text);
    retro::Message message{text.c_str(), unsigned(Session::kNoteMs * kFps / 1000)};
    environment(retro::kEnvSetMessage, &message);
  }
  void Tones(const std::vector<device::Tone>& tones, int64_t) override { tape.Add(tones); }
  void Cut(int64_t fromMs) override { tape.Cut(fromMs); }
  void Sound(bool on) override { sound = on; }
  void Line(const std::string& text) override { Log(retro::kLogInfo, text); }

  void Pad(HostRound* round);
  void Give();
};
std::unique_ptr<Core> core;

void Core::Pad(HostRound* round) {
  using retro::PadButton;
  uint32_t now = 0;
  for (unsigned id : {retro::kPadA, retro::kPadB, retro::kPadStart, retro::kPadSelect,
                      retro::kPadUp, retro::kPadDown, retro::kPadLeft, retro::kPadRight}) {
    if (inputState(0, retro::kDeviceJoypad, 0, id) != 0) now |= 1u << id;
  }
  auto pressed = [&](unsigned id) { return (now & ~pad.buttons & (1u << id)) != 0; };
  auto post = [&](device::InputKind kind, int32_t character = 0) {
    round->events.push_back(HostEvent::Of(kind, character));
  };
  if (pressed(retro::kPadA) || pressed(retro::kPadB)) post(device::InputKind::Click);
  if (pressed(retro::kPadStart)) post(device::InputKind::Key, 'P');
  if (pressed(retro::kPadSelect)) post(device::InputKind::Key, kHandheldEscape);
  // The d-pad rolls: at once, then every 50 ms of the handheld's time while held.
  const uint32_t up = (1u << retro::kPadUp) | (1u << retro::kPadLeft);
  const uint32_t down = (1u << retro::kPadDown) | (1u << retro::kPadRight);
  const int64_t ms = TickOfFrame(pad.frame) * device::kTickMs;
  const bool newUp = (now & ~pad.buttons & up) != 0, newDown = (now & ~pad.buttons & down) != 0;
  if (newUp || newDown) {
    pad.rollKind = int32_t(newDown ? device::InputKind::RollDown : device::InputKind::RollUp);
    pad.nextRollMs = ms;
  } else if ((now & (up | down)) == 0) {
    pad.nextRollMs = -1;
  } else if ((now & (pad.rollKind == int32_t(device::InputKind::RollUp) ? up : down)) == 0) {
    pad.rollKind =
        int32_t((now & up) != 0 ? device::InputKind::RollUp : device::InputKind::RollDown);
  }
  while (pad.nextRollMs >= 0 && pad.nextRollMs <= ms) {
    post(device::InputKind(pad.rollKind));
    pad.nextRollMs += kRollPeriodMs;
  }
  pad.buttons = now;
}

// The frame's picture and the sound up to the handheld's now, less the lag.
void Core::Give() {
  if (!frame.empty()) {
    const auto size = device::DisplaySizeOf(type);
    videoRefresh(frame.data(), unsigned(size.width), unsigned(size.height),
                 size_t(size.width) * sizeof(uint32_t));
  }
  const int64_t untilMs = session.NowMs() - kSoundLagMs;
  const int64_t until = std::max<int64_t>(0, untilMs) * kToneSampleRate / 1000;
  if (soundSample < 0) soundSample = until;
  // A frontend that ran the core far ahead (fast forward) hears the latest second only.
  soundSample = std::max(soundSample, until - kToneSampleRate);
  const size_t count = size_t(until - soundSample);
  if (count == 0) return;
  mix.assign(count, 0.0f);
  if (sound) {
    for (const device::Tone& tone : tape.tones)
      if (tone.lengthMs > 0) MixTone(tone, kToneSampleRate, soundSample, mix.data(), count);
  }
  mono.resize(count);
  synth.Finish(mix.data(), mono.data(), count);
  stereo.resize(count * 2);
  for (size_t i = 0; i < count; ++i) stereo[2 * i] = stereo[2 * i + 1] = mono[i];
  audioBatch(stereo.data(), count);
  soundSample = until;
  // Tones that ended before what was given sound no more.
  const int64_t givenMs = soundSample * 1000 / kToneSampleRate - 1000;
  std::erase_if(tape.tones,
                [&](const device::Tone& t) { return t.startMs + t.lengthMs < givenMs; });
}

// The handheld's key for a key of the frontend's keyboard, 0 for none.
HostEvent KeyEvent(unsigned code, uint32_t character, bool* handheld) {
  using device::InputKind;
  *handheld = true;
  switch (code) {
    case retro::kKeyUp:
    case retro::kKeyLeft:
      return HostEvent::Of(InputKind::RollUp);
    case retro::kKeyDown:
    case retro::kKeyRight:
      return HostEvent::Of(InputKind::RollDown);
    case retro::kKeyReturn:
      return HostEvent::Of(InputKind::Click);
    case retro::kKeyHome:
      return HostEvent::Of(InputKind::Home);
    case retro::kKeyEscape:
      return HostEvent::Of(InputKind::Key, kHandheldEscape);
    case retro::kKeyBackspace:
      return HostEvent::Of(InputKind::Key, kHandheldBackspace);
    default:
      break;
  }
  *handheld = character >= 32 && character < 127;
  return HostEvent::Of(InputKind::Key, int32_t(character));
}

// RetroArch's keyboard also presses the RetroPad (x is A, the arrows the d-pad): typed keys reach
// the handheld only when the player asks for it (the keyboard core option).
bool typing = false;
void OnKey(bool down, unsigned code, uint32_t character, uint16_t) {
  bool handheld = false;
  const HostEvent event = KeyEvent(code, character, &handheld);
  if (core != nullptr && typing && down && handheld) core->keys.push_back(event);
}

std::string Variable(const char* key, const char* fallback) {
  retro::Variable variable{key, nullptr};
  if (!environment(retro::kEnvGetVariable, &variable) || variable.value == nullptr) return fallback;
  return variable.value;
}

}  // namespace

void retro_set_environment(retro::EnvironmentFn fn) {
  environment = fn;
  bool noGame = true;
  fn(retro::kEnvSetSupportNoGame, &noGame);
  static retro::Variable variables[] = {
      {"leapwick_display",
       "Display (at the next start; each is a handheld of its own); large|small"},
      {nullptr, nullptr}};
  fn(retro::kEnvSetVariables, variables);
}
void retro_set_video_refresh(retro::VideoRefreshFn fn) {
  videoRefresh = fn;
}
void retro_set_audio_sample(retro::AudioSampleFn) {}
void retro_set_audio_sample_batch(retro::AudioBatchFn fn) {
  audioBatch = fn;
}
void retro_set_input_poll(retro::InputPollFn fn) {
  inputPoll = fn;
}
void retro_set_input_state(retro::InputStateFn fn) {
  inputState = fn;
}

void retro_init() {
  retro::LogCallback log{nullptr};
  logPrintf = environment(retro::kEnvGetLogInterface, &log) ? log.log : nullptr;
}
void retro_deinit() {
  logPrintf = nullptr;
}
unsigned retro_api_version() {
  return retro::kApiVersion;
}

void retro_get_system_info(retro::SystemInfo* info) {
  *info = {"Leapwick", LEAPWICK_VERSION, "", false, false};
}

void retro_get_system_av_info(retro::SystemAvInfo* info) {
  const auto size = device::DisplaySizeOf(core != nullptr ? core->type : device::DeviceType::Large);
  info->geometry = {
      unsigned(size.width), unsigned(size.height), unsigned(device::kLargestDisplay.width),
      unsigned(device::kLargestDisplay.height), float(size.width) / float(size.height)};
  info->timing = {double(kFps), double(kToneSampleRate)};
}

void retro_set_controller_port_device(unsigned, unsigned) {}
void retro_reset() {
  Log(retro::kLogInfo, "the handheld has no reset button: it goes on as it is");
}

bool retro_load_game(const retro::GameInfo*) {
  unsigned format = retro::kPixelFormatXrgb8888;
  if (!environment(retro::kEnvSetPixelFormat, &format)) {
    Log(retro::kLogError, "the frontend does not take XRGB8888 pictures");
    return false;
  }
  static retro::InputDescriptor descriptors[] = {
      {0, retro::kDeviceJoypad, 0, retro::kPadUp, "Roll up"},
      {0, retro::kDeviceJoypad, 0, retro::kPadLeft, "Roll up"},
      {0, retro::kDeviceJoypad, 0, retro::kPadDown, "Roll down"},
      {0, retro::kDeviceJoypad, 0, retro::kPadRight, "Roll down"},
      {0, retro::kDeviceJoypad, 0, retro::kPadA, "Click"},
      {0, retro::kDeviceJoypad, 0, retro::kPadB, "Click"},
      {0, retro::kDeviceJoypad, 0, retro::kPadStart, "P (pause)"},
      {0, retro::kDeviceJoypad, 0, retro::kPadSelect, "Escape"},
      {0, 0, 0, 0, nullptr}};
  environment(retro::kEnvSetInputDescriptors, descriptors);
  retro::KeyboardCallback keyboard{OnKey};
  environment(retro::kEnvSetKeyboardCallback, &keyboard);

  typing = Variable("leapwick_keyboard", "off") == "on";
  auto made = std::make_unique<Core>();
  made->type = Variable("leapwick_display", "large") == "small" ? device::DeviceType::Small
                                                                : device::DeviceType::Large;
  // The handheld sleeps in the frontend's save directory, each display's in a file of its own
  // (named as on the desktop).
  std::string dir;
  const char* saves = nullptr;
  if (environment(retro::kEnvGetSaveDirectory, &saves) && saves != nullptr && *saves != 0) {
    dir = (std::filesystem::path(saves) / "leapwick").string();
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
  } else {
    Log(retro::kLogWarn, "no save directory: the handheld is not kept when the frontend closes");
  }
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.type = made->type;
  setup.dataDir = dir;
  if (!dir.empty())
    setup.sessionPath =
        dir + (made->type == device::DeviceType::Small ? "/session-small.lws" : "/session.lws");
  setup.keepRuns = !dir.empty();
  std::string error;
  if (!made->session.Prepare(setup, &error) || !made->session.PowerOn(0, &error)) {
    Log(retro::kLogError, error);
    return false;
  }
  made->pad.frame = made->session.NowTick() * kFps / kTicksPerSecond;
  core = std::move(made);
  core->session.Deliver(*core);
  return true;
}

void retro_unload_game() {
  if (core == nullptr) return;
  std::string error;
  if (!core->session.Finish(&error) && !error.empty()) Log(retro::kLogError, error);
  core.reset();
}

void retro_run() {
  inputPoll();
  if (core == nullptr) return;
  bool updated = false;
  if (environment(retro::kEnvGetVariableUpdate, &updated) && updated) {
    typing = Variable("leapwick_keyboard", "off") == "on";
    if (Variable("leapwick_display", "large") !=
        (core->type == device::DeviceType::Small ? "small" : "large"))
      Log(retro::kLogInfo, "the other display plays from the next start");
  }
  HostRound round;
  round.hostMs = ++core->runs * 1000 / kFps;
  round.events = std::move(core->keys);
  core->keys.clear();
  core->Pad(&round);
  // This frame's ticks after the handheld's now, whatever a state put back.
  round.tick =
      core->session.NowTick() + TickOfFrame(core->pad.frame + 1) - TickOfFrame(core->pad.frame);
  ++core->pad.frame;
  const RoundAnswer answer = core->session.Round(std::move(round), *core);
  if (!answer.on) Log(retro::kLogInfo, "the handheld is off");
  core->Give();
}

size_t retro_serialize_size() {
  return kStateBytes;
}

bool retro_serialize(void* data, size_t size) {
  if (core == nullptr || size < sizeof(StateHeader)) return false;
  const std::vector<uint8_t> state = core->session.EncodeState();
  if (state.empty() || state.size() > size - sizeof(StateHeader)) {
    Log(retro::kLogWarn, state.empty() ? "no state while the handheld is off"
                                       : "the handheld's history is longer than a state holds (" +
                                             std::to_string(state.size()) + " bytes)");
    return false;
  }
  StateHeader header = core->pad;
  header.magic = kStateMagic;
  header.length = uint32_t(state.size());
  auto* out = static_cast<uint8_t*>(data);
  std::memcpy(out, &header, sizeof header);
  std::memcpy(out + sizeof header, state.data(), state.size());
  std::memset(out + sizeof header + state.size(), 0, size - sizeof header - state.size());
  return true;
}

bool retro_unserialize(const void* data, size_t size) {
  if (core == nullptr || size < sizeof(StateHeader)) return false;
  StateHeader header;
  std::memcpy(&header, data, sizeof header);
  if (header.magic != kStateMagic || header.length > size - sizeof header) {
    Log(retro::kLogError, "not a state of Leapwick");
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data) + sizeof header;
  std::string error;
  if (!core->session.DecodeState({bytes, bytes + header.length}, &error)) {
    Log(retro::kLogError, "the state cannot be loaded: " + error);
    return false;
  }
  core->pad = header;
  core->session.Deliver(*core);
  return true;
}

void retro_cheat_reset() {}
void retro_cheat_set(unsigned, bool, const char*) {}
bool retro_load_game_special(unsigned, const retro::GameInfo*, size_t) {
  return false;
}
unsigned retro_get_region() {
  return retro::kRegionNtsc;
}
void* retro_get_memory_data(unsigned) {
  return nullptr;
}
size_t retro_get_memory_size(unsigned) {
  return 0;
}
