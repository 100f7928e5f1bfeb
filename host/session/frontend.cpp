// The session's side of the contract with its hosts: a round's events carried out by the command
// table, and what changed given to the host's frontend once.
#include "host/session/frontend.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "host/session/session.h"

namespace {

// A terminal that tells no key's release repeats a held key after about half a second, then
// every few tens of milliseconds: a key unseen for longer than that was let go.
constexpr int64_t kFirstRepeatMs = 650;
constexpr int64_t kRepeatGapMs = 200;

// session, lasts, repeats. A toggle takes no repeat: a held key would turn it back and forth.
// clang-format off
constexpr CommandRule kRules[] = {
    {HostCommand::Quit,         false, false, false},
    {HostCommand::Controls,     false, false, false},
    {HostCommand::Fullscreen,   false, false, false},
    {HostCommand::Screenshot,   false, false, false},
    {HostCommand::Video,        false, false, false},
    {HostCommand::VolumeUp,     false, false, true},
    {HostCommand::VolumeDown,   false, false, true},
    {HostCommand::Suspend,      false, false, false},
    {HostCommand::SaveState,    true,  false, true},
    {HostCommand::LoadState,    true,  false, true},
    {HostCommand::PreviousSlot, true,  false, true},
    {HostCommand::NextSlot,     true,  false, true},
    {HostCommand::Rewind,       true,  true,  true},
    {HostCommand::FrameAdvance, true,  false, false},
    {HostCommand::NextFrame,    true,  false, true},
    {HostCommand::Slower,       true,  false, false},
    {HostCommand::FastForward,  true,  true,  true},
    {HostCommand::ShowInputs,   false, false, false},
};
// clang-format on
#define LEAPWICK_COMMAND_ONE(id, name, what) +1
static_assert(std::size(kRules) == 0 LEAPWICK_HOST_COMMANDS(LEAPWICK_COMMAND_ONE),
              "every host command has its row");
#undef LEAPWICK_COMMAND_ONE

}  // namespace

HostEvent HostEvent::Of(const device::InputEvent& input) {
  HostEvent event;
  event.input = input;
  return event;
}

HostEvent HostEvent::Of(device::InputKind kind, int32_t character) {
  device::InputEvent input;
  input.kind = kind;
  input.character = character;
  return Of(input);
}

HostEvent HostEvent::Of(HostCommand command, Press press, int32_t slot) {
  HostEvent event;
  event.kind = Kind::Command;
  event.command = command;
  event.press = press;
  event.slot = slot;
  return event;
}

HostEvent HostEvent::Noted(std::string text) {
  HostEvent event;
  event.kind = Kind::Note;
  event.note = std::move(text);
  return event;
}

const CommandRule& RuleOf(HostCommand command) {
  for (const CommandRule& rule : kRules) {
    if (rule.command == command) return rule;
  }
  return kRules[0];
}

void ToneTape::Add(const std::vector<device::Tone>& given) {
  tones.insert(tones.end(), given.begin(), given.end());
}

void ToneTape::Cut(int64_t fromMs) {
  for (device::Tone& tone : tones) {
    if (tone.startMs >= fromMs) {
      tone.lengthMs = 0;
    } else if (tone.startMs + tone.lengthMs > fromMs) {
      tone.lengthMs = int32_t(fromMs - tone.startMs);
    }
  }
}

RoundAnswer Session::Round(HostRound round, Frontend& frontend) {
  RoundAnswer answer;
  const bool stepped = round.tick >= 0;
  SetHeld(round.held);
  // Input lands at the tick after the time now: the handheld is brought up to now first.
  if (!stepped) Advance(round.hostMs);
  bool answered = false;
  for (const HostEvent& event : round.events) {
    switch (event.kind) {
      case HostEvent::Kind::Input:
        Post(event.input);
        break;
      case HostEvent::Kind::Note:
        ShowNote(event.note);
        break;
      case HostEvent::Kind::Command:
        answered |= RunCommand(event, round.releases, &answer);
        break;
    }
  }
  // A rewind held without releases ends when its key's repeats stop.
  if (rewinding_ && rewindSeenMs_ >= 0 && !round.releases && hostMs_ >= RewindLetGoMs()) {
    rewindSeenMs_ = -1;
    SetRewinding(false);
  }
  if (round.keepNow) KeepNow();
  if (stepped) {
    if (round.tick > NowTick()) RunToTick(round.tick);
    // Kept by the host's clock, as a clocked host's session is.
    hostMs_ = std::max(hostMs_, round.hostMs);
    Keep();
  } else {
    answer.dueMs = Advance(round.hostMs);
  }
  auto consider = [&answer](int64_t ms) {
    if (ms >= 0 && (answer.dueMs < 0 || ms < answer.dueMs)) answer.dueMs = ms;
  };
  if (rewinding_ && rewindSeenMs_ >= 0 && !round.releases) consider(RewindLetGoMs());
  if (round.showInputs && !stepped && !Standing()) {
    // The display ages on session time, which the speed maps to host time.
    const int64_t now = NowMs();
    const int64_t next = NextInputStripChange(inputs_, now);
    if (next >= 0) consider(hostMs_ + (next - now) * kRealSpeed / Speed());
  }
  answer.homeInFront = HomeScreenInFront();
  answer.on = IsOn();
  answer.tick = NowTick();
  // Every command's answer is the note, even one the same as the last.
  if (answered) delivered_.note = ~uint64_t(0);
  Deliver(frontend);
  if (round.showInputs) frontend.Inputs(inputs_, NowMs());
  return answer;
}

bool Session::RunCommand(const HostEvent& event, bool releases, RoundAnswer* answer) {
  const CommandRule& rule = RuleOf(event.command);
  if (!rule.session || (event.press == Press::Repeat && !rule.repeats)) return false;
  const bool down = event.press != Press::Up;
  // A handheld the player cannot see takes no command; one let go still ends.
  if (down && held_) return false;
  const std::string slot = event.slot > 0 ? std::to_string(event.slot) : std::string();
  switch (event.command) {
    case HostCommand::Rewind:
      if (!down) {
        rewindSeenMs_ = -1;
        SetRewinding(false);
        return false;
      }
      answer->rollsEnd = true;
      rewindRepeating_ = rewinding_ && !releases;
      rewindSeenMs_ = hostMs_;
      if (rewindRepeating_) {
        // A repeat of the held key: the next step, a quarter second after the last.
        RewindRepeat();
      } else {
        SetRewinding(true, releases);
      }
      return true;
    case HostCommand::FastForward:
      if (releases) {
        SetFastForward(down);
      } else if (down) {
        // Without releases a held key is its repeats: a press after a pause turns it on or off.
        if (fastSeenMs_ < 0 || hostMs_ - fastSeenMs_ > kFirstRepeatMs) {
          SetFastForward(!fastForward_);
          // Not "while held": this host tells no release, so the key turns it on and off.
          if (fastForward_) ShowNote("fast forward: 4x, on until the key again");
        }
        fastSeenMs_ = hostMs_;
      }
      return true;
    default:
      break;
  }
  if (!down) return false;
  switch (event.command) {
    case HostCommand::SaveState:
      Save(slot);
      break;
    case HostCommand::LoadState:
      if (Load(slot)) answer->rollsEnd = true;
      break;
    case HostCommand::PreviousSlot:
    case HostCommand::NextSlot:
      ChooseSlot(event.command == HostCommand::NextSlot ? 1 : -1);
      break;
    case HostCommand::FrameAdvance:
      SetFrameAdvance(!stepping_);
      break;
    case HostCommand::NextFrame:
      StepFrame();
      break;
    case HostCommand::Slower:
      CycleSlower();
      break;
    default:
      return false;
  }
  return true;
}

int64_t Session::RewindLetGoMs() const {
  return rewindSeenMs_ + (rewindRepeating_ ? kRepeatGapMs : kFirstRepeatMs);
}

void Session::SayLine(const std::string& text) {
  if (delivered_.attached) {
    lines_.push_back(text);
  } else {
    std::fprintf(stderr, "leapwick: %s\n", text.c_str());
  }
}

void Session::Deliver(Frontend& frontend) {
  delivered_.attached = true;
  for (const std::string& line : std::exchange(lines_, {})) frontend.Line(line);
  if (setup_.everyPicture) {
    // Each picture with the ghost's of its instant; then one shown without joining the stream
    // (a held rewind's), if any.
    const std::vector<SessionPicture> pictures = TakePictures();
    for (const SessionPicture& picture : pictures) {
      if (ghost_ != nullptr) frontend.Ghost(picture.ghost);
      frontend.Picture(picture.image, picture.ms);
    }
    if (!pictures.empty() && pictures.back().image == picture_) delivered_.picture = pictureSerial_;
  }
  if (pictureSerial_ != delivered_.picture) {
    delivered_.picture = pictureSerial_;
    frontend.Picture(picture_, NowMs());
  }
  if (ghost_ != nullptr && ghostSerial_ != delivered_.ghost) {
    delivered_.ghost = ghostSerial_;
    frontend.Ghost(GhostPicture());
  }
  if (noteSerial_ != delivered_.note) {
    delivered_.note = noteSerial_;
    frontend.Note(note_);
  }
  if (cuts_ != delivered_.cuts) {
    delivered_.cuts = cuts_;
    frontend.Cut(cutMs_);
  }
  if (tones_.size() != delivered_.tones) {
    frontend.Tones(TonesSince(delivered_.tones), NowMs());
    delivered_.tones = tones_.size();
  }
  // Slow, fast or stepped play is silent: its tones at another speed would not be the game's.
  const int32_t sound = !held_ && RealTime() ? 1 : 0;
  if (sound != delivered_.sound) {
    delivered_.sound = sound;
    frontend.Sound(sound != 0);
  }
}
