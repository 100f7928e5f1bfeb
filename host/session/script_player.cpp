// Plays a script's events on a session in their order, inputs together up to the next other one.
#include "host/session/script_player.h"

bool ScriptPlayer::PlayTo(int64_t tick) {
  const std::vector<ScriptEvent>& events = script_.events;
  auto step = [&] {
    if (hooks_.stepped) hooks_.stepped();
  };
  while (true) {
    // Inputs up to the next event of another kind go in at once; the device delivers each at
    // its tick.
    while (next_ < events.size() && Script::IsInput(events[next_].kind) &&
           events[next_].tick <= tick) {
      session_.PostAt(events[next_].tick, Script::ToInput(events[next_]));
      ++next_;
    }
    const bool more = next_ < events.size() && events[next_].tick <= tick;
    session_.RunToTick(more ? events[next_].tick : tick);
    step();
    if (!more) return session_.IsOn();
    const ScriptEvent& e = events[next_];
    bool done = true;
    switch (e.kind) {
      case ScriptEventKind::Shot:
        if (hooks_.shot) hooks_.shot(e);
        break;
      case ScriptEventKind::Hash:
        if (hooks_.hash) hooks_.hash(e);
        break;
      case ScriptEventKind::Save:
        done = session_.Save(e.name);
        break;
      case ScriptEventKind::Load:
        done = session_.Load(e.name);
        break;
      case ScriptEventKind::Rewind:
        done = session_.RewindBy(e.ms);
        break;
      default:
        break;
    }
    if (!done && hooks_.failed) hooks_.failed(e);
    if (!session_.IsOn()) return false;
    step();
    ++next_;
  }
}
