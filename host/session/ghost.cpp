// Filming a ghost: its script played on a session of its own, the pictures of its run kept.
#include "host/session/ghost.h"

#include <algorithm>

#include "host/session/script_player.h"
#include "host/session/session.h"

size_t GhostFilm::FrameAt(int64_t tick) const {
  // The last frame that appeared at or before `tick`.
  auto after = std::upper_bound(frames.begin(), frames.end(), tick,
                                [](int64_t t, const Frame& frame) { return t < frame.tick; });
  return after == frames.begin() ? 0 : size_t(after - frames.begin() - 1);
}

const device::DisplayImage& GhostFilm::At(int64_t tick) const {
  return frames[FrameAt(tick)].image;
}

bool FilmGhost(const Script& script, const std::string& name, const RimHeader* module,
               const std::function<void()>& entry, device::DeviceType defaultType, GhostFilm* film,
               std::string* error) {
  SessionSetup setup;
  setup.module = module;
  setup.entry = entry;
  setup.type = script.device.value_or(defaultType);
  setup.everyPicture = true;
  setup.presets = ScriptPresets(script);
  Session ghost;
  std::string why;
  if (!ghost.Prepare(setup, &why) || !ghost.PowerOn(0, &why)) {
    *error = name + ": the ghost cannot start: " + why;
    return false;
  }
  film->name = name;
  film->type = setup.type;
  film->frames.clear();

  // The run to race: the first that finishes, else the last one started. Pictures are kept from
  // the latest start on, so a long history before it costs no memory.
  std::vector<SessionPicture> kept;
  device::DisplayImage before = ghost.Picture();  // the last picture before the kept ones
  int64_t startMs = -1;
  size_t startEvent = 0;
  size_t seenEvents = 0;
  int64_t finishMs = -1;
  const int64_t giveUp = script.LastTick() + kGhostWaitTicks;
  ScriptPlayer player(ghost, script, {});
  for (int64_t tick = 0;; tick += 100) {
    if (!player.PlayTo(tick)) {
      *error = name + ": the ghost's handheld stopped";
      return false;
    }
    const std::vector<RunEvent>& events = ghost.RunEvents();
    std::vector<SessionPicture> pictures = ghost.TakePictures();
    for (; seenEvents < events.size() && finishMs < 0; ++seenEvents) {
      const RunEvent& e = events[seenEvents];
      if (e.at.mark == RunMark::Start) {
        // What came before this start is not the run's: only the picture at its instant is.
        if (!kept.empty()) before = std::move(kept.back().image);
        kept.clear();
        for (SessionPicture& p : pictures) {
          if (p.ms <= e.ms) before = p.image;
        }
        std::erase_if(pictures, [&](const SessionPicture& p) { return p.ms <= e.ms; });
        startMs = e.ms;
        startEvent = seenEvents;
      } else if (e.at.mark == RunMark::Finish && startMs >= 0) {
        finishMs = e.ms;
      }
    }
    if (startMs < 0) {
      if (!pictures.empty()) before = pictures.back().image;
    } else {
      for (SessionPicture& p : pictures) {
        if (p.ms / device::kTickMs - startMs / device::kTickMs <= kGhostMaxTicks)
          kept.push_back(std::move(p));
      }
    }
    if (finishMs >= 0 && tick * device::kTickMs >= finishMs + kGhostTailTicks * device::kTickMs)
      break;
    if (tick >= giveUp) break;
    if (startMs >= 0 && tick - startMs / device::kTickMs > kGhostMaxTicks) break;
  }
  if (startMs < 0) {
    *error = name + ": the run never starts a game (\"Start Game\" or \"Skip to Level\")";
    return false;
  }
  std::vector<device::RunMarkAt> marks;
  for (size_t i = startEvent; i < ghost.RunEvents().size(); ++i) {
    device::RunMarkAt at = ghost.RunEvents()[i].at;
    at.ms = ghost.RunEvents()[i].ms;  // the film's own time: what a viewer of the run saw
    marks.push_back(at);
  }
  film->splits = SplitsFrom(marks, 0);
  const int64_t startTick = startMs / device::kTickMs;
  // What follows the run's end is shown for a while, then the ghost stands.
  const int64_t end = film->splits.EndMs();
  const int64_t last = end >= 0 ? end / device::kTickMs + kGhostTailTicks : kGhostMaxTicks;
  film->frames.push_back({0, before});
  for (SessionPicture& p : kept) {
    const int64_t tick = p.ms / device::kTickMs - startTick;
    if (tick > last) break;
    if (tick <= 0) {
      film->frames.front().image = std::move(p.image);
    } else {
      film->frames.push_back({tick, std::move(p.image)});
    }
  }
  std::string ignored;
  ghost.Finish(&ignored);
  return true;
}
