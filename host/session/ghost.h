// A race's ghost: a run from a script (a recording, a friend's, a shipped route) played through
// on a handheld of its own before the player's is powered on, and kept as the pictures it showed
// from its run's start on, so that it can be shown beside the player's at the same run time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/script/script.h"
#include "host/session/run_marks.h"
#include "platform/device/device.h"

struct RimHeader;

struct GhostFilm {
  std::string name;  // as the player named it
  device::DeviceType type = device::DeviceType::Large;
  RunSplits splits;  // its run's marks, from its start
  struct Frame {
    int64_t tick = 0;  // handheld ticks from the run's start
    device::DisplayImage image;
  };
  std::vector<Frame> frames;  // the picture at the start first, then each from its tick
  // The picture the ghost showed `tick` ticks into its run (its last one after its end).
  const device::DisplayImage& At(int64_t tick) const;
  size_t FrameAt(int64_t tick) const;
};

// The longest ghost run kept (its pictures are held in memory).
constexpr int64_t kGhostMaxTicks = 20 * 60 * 100;
// After its end the ghost shows what followed for this long (the end message, the title).
constexpr int64_t kGhostTailTicks = 400;
// After the script's last line its run is awaited this long: a finish follows the last leap by
// the flag's slide and the end message.
constexpr int64_t kGhostWaitTicks = 3000;

// Plays `script` (named `name` in messages) to its run's end on the virtual clock. False with
// one line in *error when it cannot start or starts no game.
bool FilmGhost(const Script& script, const std::string& name, const RimHeader* module,
               const std::function<void()>& entry, device::DeviceType defaultType, GhostFilm* film,
               std::string* error);
