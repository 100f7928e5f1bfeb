// The contract between the session and a host: the host hands Session::Round its time and what
// happened (inputs, its commands pressed and let go, held or not), and the session answers
// through the Frontend the host implements: what to show, what to sound, what to write.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/config/key_bindings.h"
#include "host/media/input_strip.h"
#include "platform/device/device.h"

// How a key or a button changed: down, a repeat while held (a terminal's auto-repeat), up.
enum class Press : uint8_t { Down, Repeat, Up };

// One thing that happened at the host, in the order it happened.
struct HostEvent {
  enum class Kind : uint8_t { Input, Command, Note };
  Kind kind = Kind::Input;
  device::InputEvent input;                 // Input: for the handheld
  HostCommand command = HostCommand::Quit;  // Command: one of the session's (see CommandRule)
  Press press = Press::Down;
  int32_t slot = 0;  // a save's or a load's slot, 1 to Session::kSlots; 0: the chosen one
  std::string note;  // Note: the host's own (the volume, a screenshot's name)

  static HostEvent Of(const device::InputEvent& input);
  static HostEvent Of(device::InputKind kind, int32_t character = 0);
  static HostEvent Of(HostCommand command, Press press, int32_t slot = 0);
  static HostEvent Noted(std::string text);
};

// What a host hands the session at each round.
struct HostRound {
  int64_t hostMs = 0;  // the host's clock now
  int64_t tick = -1;   // a stepped clock (the page's tests): run to this session tick instead
  bool held = false;   // the player cannot see the handheld: its clock stands, nothing sounds
  // The host tells a key's release. A terminal that does not: a held key is its repeats, and
  // the session infers the release from their end.
  bool releases = true;
  bool keepNow = false;     // the host may end next without a quit (a hidden page): store now
  bool showInputs = false;  // the input display is up: Inputs at each round, its changes due
  std::vector<HostEvent> events;
};

// The session's answer beside what it shows.
struct RoundAnswer {
  int64_t dueMs = -1;        // host time of the next round the session needs, -1: none
  bool rollsEnd = false;     // held rolls end: the handheld they rolled was replaced or stands
  bool homeInFront = false;  // the handheld's home screen is in front (its Exit leads there)
  bool on = false;           // the handheld is on; off: the module stopped
  int64_t tick = 0;          // the session tick it stands at (a stepped clock's progress)
};

// What the session shows and sounds, each when it changed; a host implements what it has.
class Frontend {
 public:
  virtual ~Frontend() = default;
  // The handheld's picture at session time `ms`; with SessionSetup::everyPicture, each one.
  virtual void Picture(const device::DisplayImage& image, int64_t ms) = 0;
  // A race's ghost, the picture it shows at the player's run time.
  virtual void Ghost(const device::DisplayImage& /*image*/) {}
  // The note over the picture, empty when it went; given again after each command, as its answer.
  virtual void Note(const std::string& /*text*/) {}
  // New tones of the session's tone stream, in session time; `nowMs` is the session's now.
  virtual void Tones(const std::vector<device::Tone>& /*tones*/, int64_t /*nowMs*/) {}
  // The handheld was replaced (a load, a rewind): the tones given before sound no more from
  // session time `fromMs` on; those the new one sounds come again in Tones.
  virtual void Cut(int64_t /*fromMs*/) {}
  // Sound only while the clock runs at real time and the player sees the handheld.
  virtual void Sound(bool /*on*/) {}
  // The input display's marks at session time `nowMs`, each round while HostRound::showInputs.
  virtual void Inputs(const std::deque<InputMark>& /*recent*/, int64_t /*nowMs*/) {}
  // A line for the player outside the picture (standard error), e.g. a recording that stopped.
  virtual void Line(const std::string& /*text*/) {}
};

// The tones a frontend was given, cut as it was told: the stream as a file keeps it (a WAV, a
// video).
struct ToneTape {
  std::vector<device::Tone> tones;
  void Add(const std::vector<device::Tone>& given);
  void Cut(int64_t fromMs);
};

// The command table: what each host command does at a press, a repeat and a release.
struct CommandRule {
  HostCommand command;
  bool session;  // the session carries it out; the others are the host's own (quit, volume, ...)
  bool lasts;    // it lasts while held: rewind, fast forward
  bool repeats;  // a repeat of a held key does it again (a toggle's repeat would flip it back)
};
const CommandRule& RuleOf(HostCommand command);
