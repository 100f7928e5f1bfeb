// Plays an input script on a session: its inputs at their ticks, its saves, loads and rewinds
// carried out as the player's keys would be, its shots handed to whoever takes the pictures.
// The headless host and a race's ghost play scripts through it, so a ghost is the headless run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/script/script.h"
#include "host/session/session.h"

class ScriptPlayer {
 public:
  struct Hooks {
    std::function<void()> stepped;                   // the session ran or was restored
    std::function<void(const ScriptEvent&)> shot;    // a shot is due now
    std::function<void(const ScriptEvent&)> hash;    // a hash is due now
    std::function<void(const ScriptEvent&)> failed;  // a save, load or rewind failed
  };
  ScriptPlayer(Session& session, const Script& script, Hooks hooks)
      : session_(session), script_(script), hooks_(std::move(hooks)) {}

  // Plays every event up to session tick `tick` and runs the session to it. False when the
  // handheld stopped (its module failed).
  bool PlayTo(int64_t tick);
  // The events not played yet start here.
  size_t Next() const { return next_; }

 private:
  Session& session_;
  const Script& script_;
  Hooks hooks_;
  size_t next_ = 0;
};
