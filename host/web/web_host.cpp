// The web host: the device in a page, on the page's own thread. The page steps it from its event
// loop (leapwick_step), posts input and reads the display and the speaker through the functions
// below; the handheld's threads are fibers on Asyncify.
#include <emscripten/em_asm.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "host/media/input_strip.h"
#include "host/script/script.h"
#include "host/session/frontend.h"
#include "host/session/race_files.h"
#include "host/session/run_record.h"
#include "host/session/session.h"
#include "platform/device/device.h"
#include "platform/durable_file.h"
#include "platform/module.h"

namespace {

constexpr const char* kDataDir = "/data";
constexpr int32_t kMaxWidth = device::kLargestDisplay.width;
constexpr int32_t kMaxHeight = device::kLargestDisplay.height;
constexpr double kIdleWaitMs = 100;  // the page steps the host at least this often
constexpr int32_t kSlots = Session::kSlots;

// What the page sends, in one ring so that a save comes after the input posted before it: the
// handheld's input (kinds as device::InputKind), and the host's commands.
enum PageKind : int32_t {
  kLastInputKind = 4,
  kSaveSlot = 5,    // value: the slot, 1 to kSlots
  kLoadSlot = 6,    // value: the slot
  kRewindStep = 7,  // rewinding held: a second back now and each quarter second until kRewindEnd
  kRewindEnd = 8,
  kFrameAdvance = 9,  // frame advance on and off
  kNextFrame = 10,    // one game tick, and the clock stands
  kSlower = 11,       // slow motion: 1/2, 1/4, real time
  kFastForward = 12,  // value 1 while held, 0 when let go
};
struct PageEvent {
  int32_t kind = 0;
  int32_t value = 0;
};

// Input from the page, in order, taken at the next step; at most kQueued between two steps.
constexpr size_t kQueued = 256;
std::vector<PageEvent> gQueued;

// The last display, one byte a pixel (1 = dark), row-major; the serial counts the pictures.
struct Frame {
  uint32_t serial = 0;
  int32_t width = 0, height = 0;
  uint8_t pixels[kMaxWidth * kMaxHeight] = {};
};

// The speaker's tones as they start: the page schedules each one on its audio clock.
struct ToneSlot {
  int32_t startMs, frequency, lengthMs, volume, duty;
};
constexpr uint32_t kToneSlots = 256;

// The host's one-line answer to a command, for the page's note; counted like Frame.
struct Message {
  uint32_t serial = 0;
  char text[256] = {};
};

// What the page reads between steps.
struct Shared {
  Frame frame;
  Frame ghost;  // a race's ghost: the picture it shows at the player's run time
  std::array<ToneSlot, kToneSlots> tones{};
  uint32_t toneCount = 0;
  bool frozen = false;     // requested by the page
  int32_t targetTick = 0;  // stepped clock: run up to here
  int32_t doneTick = -1;   // stepped clock: ran up to here; -1 before power-on
  bool ready = false;
  Message message;
  uint32_t commandsDone = 0;  // commands carried out and shown, for tests
  uint32_t generation = 0;    // bumped when a load or a rewind replaced the device
  Message inputs;             // the input display's text
  bool realTime = true;       // the clock at real time: the page's sound plays
};
Shared shared;

struct WebOptions {
  device::DeviceType type = device::DeviceType::Large;
  bool stepped = false;  // virtual clock, advanced by the page (for tests)
  bool home = false;
  bool fresh = false;   // a powered-off handheld, not the stored session
  bool unkept = false;  // another tab holds the handheld: a fresh one, never stored
  std::string race;     // the run raced: best, fastest, ... (race_files.h)
  std::string link;     // a run sent in the page's address, written to this file: raced if sound
};

bool ParseWebOptions(int argc, char** argv, WebOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--device" && (value == "large" || value == "small")) {
      options->type = value == "small" ? device::DeviceType::Small : device::DeviceType::Large;
      ++i;
    } else if (arg == "--clock" && (value == "real" || value == "stepped")) {
      options->stepped = value == "stepped";
      ++i;
    } else if (arg == "--home") {
      options->home = true;
    } else if (arg == "--fresh") {
      options->fresh = true;
    } else if (arg == "--unkept") {
      options->unkept = true;
    } else if (arg == "--race" && !value.empty()) {
      options->race = value;
      ++i;
    } else if (arg == "--link" && !value.empty()) {
      options->link = value;
      ++i;
    } else {
      std::fprintf(stderr, "leapwick: unknown option %s\n", arg.c_str());
      return false;
    }
  }
  return true;
}

void PublishFrame(const device::DisplayImage& image, Frame& frame = shared.frame) {
  frame.width = image.width;
  frame.height = image.height;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      frame.pixels[y * image.width + x] = image.Pixel(x, y) ? 1 : 0;
  ++frame.serial;
}

void PublishMessage(const std::string& text, Message& message = shared.message) {
  const size_t length = std::min(text.size(), sizeof message.text - 1);
  std::memcpy(message.text, text.data(), length);
  message.text[length] = '\0';
  ++message.serial;
}

}  // namespace

extern "C" {

// The page's side, called between steps. Kinds as device::InputKind: 0 roll down, 1 roll up,
// 2 click, 3 key, 4 home; then the commands of PageKind, 5 save and 6 load (`character`: the slot),
// 7 a rewind step and 8 its end, 9 frame advance, 10 the next tick, 11 slower, 12 fast forward (1
// held, 0 not).
EMSCRIPTEN_KEEPALIVE int leapwick_post(int kind, int character) {
  if (kind < 0 || kind > kFastForward) return 0;
  if ((kind == kSaveSlot || kind == kLoadSlot) && (character < 1 || character > kSlots)) return 0;
  if (gQueued.size() >= kQueued) return 0;
  gQueued.push_back({kind, character});
  return 1;
}
EMSCRIPTEN_KEEPALIVE int leapwick_slot_count() {
  return kSlots;
}
EMSCRIPTEN_KEEPALIVE int leapwick_ready() {
  return shared.ready;
}
EMSCRIPTEN_KEEPALIVE uint32_t leapwick_frame_serial() {
  return shared.frame.serial;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* leapwick_frame_pixels() {
  return shared.frame.pixels;
}
EMSCRIPTEN_KEEPALIVE int leapwick_frame_width() {
  return shared.frame.width;
}
EMSCRIPTEN_KEEPALIVE int leapwick_frame_height() {
  return shared.frame.height;
}
// The race's ghost, written like the frame; its serial stays 0 without a race.
EMSCRIPTEN_KEEPALIVE uint32_t leapwick_ghost_serial() {
  return shared.ghost.serial;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* leapwick_ghost_pixels() {
  return shared.ghost.pixels;
}
EMSCRIPTEN_KEEPALIVE int leapwick_ghost_width() {
  return shared.ghost.width;
}
EMSCRIPTEN_KEEPALIVE int leapwick_ghost_height() {
  return shared.ghost.height;
}
EMSCRIPTEN_KEEPALIVE uint32_t leapwick_tone_count() {
  return shared.toneCount;
}
// Five int32 values: start ms, frequency, length ms, volume and duty in percent.
EMSCRIPTEN_KEEPALIVE const int32_t* leapwick_tone(uint32_t index) {
  return &shared.tones[index % kToneSlots].startMs;
}
// The last command's answer: its serial and its text.
EMSCRIPTEN_KEEPALIVE uint32_t leapwick_message_serial() {
  return shared.message.serial;
}
EMSCRIPTEN_KEEPALIVE const char* leapwick_message() {
  return shared.message.text;
}
// The input display: what was pressed in the last two seconds, newest first; counted like Frame.
EMSCRIPTEN_KEEPALIVE uint32_t leapwick_inputs_serial() {
  return shared.inputs.serial;
}
EMSCRIPTEN_KEEPALIVE const char* leapwick_inputs() {
  return shared.inputs.text;
}
EMSCRIPTEN_KEEPALIVE int leapwick_real_time() {
  return shared.realTime;
}
EMSCRIPTEN_KEEPALIVE uint32_t leapwick_commands_done() {
  return shared.commandsDone;
}
EMSCRIPTEN_KEEPALIVE uint32_t leapwick_generation() {
  return shared.generation;
}
EMSCRIPTEN_KEEPALIVE void leapwick_set_frozen(int frozen) {
  shared.frozen = frozen != 0;
}
// Stepped clock: run until `tick`; leapwick_done_tick tells when the device got there.
EMSCRIPTEN_KEEPALIVE void leapwick_run_until(int tick) {
  shared.targetTick = tick;
}
EMSCRIPTEN_KEEPALIVE int leapwick_done_tick() {
  return shared.doneTick;
}

}  // extern "C"

namespace {

// The page's handheld, and what the session gives it published for the page.
struct Pump : Frontend {
  WebOptions options;
  Session session;
  bool frozen = false;
  bool commanded = false;  // the round had a command: its answer is the note, even an empty one
  uint32_t notified = 0;
  uint32_t commandsDone = 0;
  std::string inputsShown;
  bool stopped = false;

  double Step();
  HostEvent Command(const PageEvent& event) const;

  void Picture(const device::DisplayImage& image, int64_t) override { PublishFrame(image); }
  void Ghost(const device::DisplayImage& image) override { PublishFrame(image, shared.ghost); }
  void Note(const std::string& text) override {
    if (!text.empty() || commanded) PublishMessage(text);
  }
  void Tones(const std::vector<device::Tone>& tones, int64_t) override {
    for (const device::Tone& t : tones)
      shared.tones[shared.toneCount++ % kToneSlots] = {int32_t(t.startMs), t.frequency, t.lengthMs,
                                                       t.volume, t.duty};
  }
  void Cut(int64_t) override { ++shared.generation; }
  void Sound(bool on) override { shared.realTime = on; }
  void Inputs(const std::deque<InputMark>& recent, int64_t nowMs) override {
    std::string text = InputStripText(recent, nowMs, device::kTickMs);
    if (text == inputsShown) return;
    inputsShown = std::move(text);
    PublishMessage(inputsShown, shared.inputs);
  }
  void Line(const std::string& text) override {
    std::fprintf(stderr, "leapwick: %s\n", text.c_str());
  }
};
Pump* gPump = nullptr;

HostEvent Pump::Command(const PageEvent& event) const {
  switch (event.kind) {
    case kSaveSlot:
      return HostEvent::Of(HostCommand::SaveState, Press::Down, event.value);
    case kLoadSlot:
      return HostEvent::Of(HostCommand::LoadState, Press::Down, event.value);
    case kRewindStep:
      return HostEvent::Of(HostCommand::Rewind, Press::Down);
    case kRewindEnd:
      return HostEvent::Of(HostCommand::Rewind, Press::Up);
    case kFrameAdvance:
      return HostEvent::Of(HostCommand::FrameAdvance, Press::Down);
    case kNextFrame:
      return HostEvent::Of(HostCommand::NextFrame, Press::Down);
    case kSlower:
      return HostEvent::Of(HostCommand::Slower, Press::Down);
    default:
      return HostEvent::Of(HostCommand::FastForward, event.value != 0 ? Press::Down : Press::Up);
  }
}

// One round: the page's input and commands, the session stepped to now (or to the stepped
// clock's tick), and what it gives published. Returns the ms until the session wants the next.
double Pump::Step() {
  if (stopped) return kIdleWaitMs;
  HostRound round;
  round.hostMs = int64_t(emscripten_get_now());
  // The stepped clock's tick, read with the input: the page posts its input first, then asks
  // for the run, so input posted before a run is always taken before that run.
  if (options.stepped) round.tick = shared.targetTick;
  // A hidden page may be closed next: the session is stored at once.
  round.keepNow = !options.stepped && shared.frozen && !frozen;
  frozen = !options.stepped && shared.frozen;
  round.held = frozen;
  round.showInputs = true;  // aged at least every kIdleWaitMs, when the page steps it anyway
  commanded = false;
  for (const PageEvent& page : std::exchange(gQueued, {})) {
    if (page.kind > kLastInputKind) {
      round.events.push_back(Command(page));
      commanded |= page.kind != kRewindEnd;
      ++commandsDone;
    } else {
      round.events.push_back(HostEvent::Of(static_cast<device::InputKind>(page.kind), page.value));
    }
  }
  const RoundAnswer answer = session.Round(std::move(round), *this);
  if (!answer.on) {
    stopped = true;
    return kIdleWaitMs;
  }
  if (options.stepped) shared.doneTick = int32_t(answer.tick);
  // Counted once their picture, answer and tick are published, so that whoever sees the count
  // sees them.
  shared.commandsDone = commandsDone;
  // Tell the page, which then draws once: no polling while nothing changes.
  const uint32_t news = shared.frame.serial + shared.ghost.serial + shared.toneCount +
                        shared.message.serial + shared.inputs.serial + commandsDone;
  if (news != notified) {
    notified = news;
    EM_ASM({
      if (Module.leapwickChanged) Module.leapwickChanged();
    });
  }
  double wait = kIdleWaitMs;
  if (!options.stepped && answer.dueMs >= 0)
    wait = std::clamp(double(answer.dueMs) - emscripten_get_now(), 0.0, wait);
  return wait;
}

}  // namespace

extern "C" {
// The page steps the host from its event loop: at once after input or a command, and otherwise
// after the ms this returns (when the session's next event is due, a tenth of a second at most).
EMSCRIPTEN_KEEPALIVE double leapwick_step() {
  return gPump != nullptr ? gPump->Step() : kIdleWaitMs;
}
}  // extern "C"

int main(int argc, char** argv) {
  // The handheld outlives main: the page steps it from its event loop.
  static Pump pump;
  if (!ParseWebOptions(argc, argv, &pump.options)) return 2;
  const WebOptions& options = pump.options;
  Session& session = pump.session;

  // The real clock sleeps into the session and wakes from it, as the desktop hosts do; the
  // stepped clock of the tests always starts from a powered-off handheld.
  SessionSetup setup;
  setup.module = &RimModuleHeader;
  setup.type = options.type;
  setup.typeGiven = true;
  setup.startOnHome = options.home;
  setup.dataDir = kDataDir;  // the page keeps its files in the browser's storage
  if (!options.stepped) {
    if (!options.unkept)
      setup.sessionPath =
          std::string(kDataDir) +
          (options.type == device::DeviceType::Small ? "/session-small.lws" : "/session.lws");
    setup.fresh = options.fresh;
    setup.interactive = true;
    setup.keepRuns = !options.unkept;  // runs/best.txt is what `best` races
  }
  // A race that cannot be had is said, and the game plays without one.
  static Script race;
  std::string error;
  if (!options.race.empty()) {
    std::string path;
    if (RaceFile(options.race, kDataDir, &path, &error) && LoadScript(path, &race, &error)) {
      setup.race = &race;
      setup.raceName = options.race;
      std::vector<uint8_t> bytes;
      std::string why;
      if (durable::ReadFile(path, kMaxScriptBytes, &bytes, &why) == durable::ReadResult::Read)
        setup.raceHow = HowItWasMade(ReadRunClaims(std::string(bytes.begin(), bytes.end())));
    } else {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    }
  }
  if (!options.link.empty()) {
    // Checked before it plays: its checksum, and that this game and platform made it.
    std::vector<uint8_t> bytes;
    std::string why;
    std::string refusal = "it cannot be read";
    RunClaims claims;
    if (durable::ReadFile(options.link, kMaxScriptBytes, &bytes, &why) ==
        durable::ReadResult::Read) {
      claims = ReadRunClaims(std::string(bytes.begin(), bytes.end()));
      refusal = SentRunRefusal(claims);
    }
    if (refusal.empty() && !LoadScript(options.link, &race, &error)) refusal = error;
    if (refusal.empty()) {
      setup.race = &race;
      setup.raceName = "the run in the link";
      setup.raceHow = HowItWasMade(claims);
    } else {
      std::fprintf(stderr,
                   "leapwick: the run in the address is refused: %s; the game plays alone\n",
                   refusal.c_str());
    }
  }
  bool prepared = session.Prepare(setup, &error);
  if (!prepared && setup.race != nullptr) {
    // A run that cannot be filmed as a ghost: the game without it.
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    setup.race = nullptr;
    setup.raceName.clear();
    prepared = session.Prepare(setup, &error);
  }
  if (!prepared) {
    // The stored session of the other display under this one's name: start anew over it.
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    setup.fresh = true;
    if (!session.Prepare(setup, &error)) return 2;
  }
  if (!session.PowerOn(emscripten_get_now(), &error)) {
    std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
    return 1;
  }
  gPump = &pump;
  shared.ready = true;
  return 0;
}
