// The session's runs: the marks the handheld makes as it is played, the race against a ghost
// that they time, and the finished games they keep.
#include <ctime>
#include <filesystem>

#include "host/session/session.h"

namespace {

// "0.40 s ahead of the ghost", from the player's and the ghost's times of one mark.
std::string Against(int64_t mine, int64_t ghost) {
  if (mine == ghost) return "level with the ghost";
  return RunTimeText(mine < ghost ? ghost - mine : mine - ghost) +
         (mine < ghost ? " ahead of the ghost" : " behind the ghost");
}

std::string GhostEnd(const RunSplits& splits) {
  if (splits.finish >= 0) return "the ghost finished in " + RunTimeText(splits.finish);
  if (splits.over >= 0) return "the ghost's game was over at " + RunTimeText(splits.over);
  if (splits.LastLevelDone() > 0)
    return "the ghost did " + LevelName(splits.LastLevelDone()) + " in " +
           RunTimeText(splits.EndMs());
  return "the ghost's run does not end";
}

// A kept run's file name: the date and time it finished, made unique in its folder.
std::string RunFileName(const std::string& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  std::string name = std::string(stamp) + ".txt";
  std::error_code code;
  for (int n = 2; std::filesystem::exists(std::filesystem::path(folder) / name, code); ++n)
    name = std::string(stamp) + "-" + std::to_string(n) + ".txt";
  return name;
}

}  // namespace

const device::DisplayImage& Session::GhostPicture() const {
  static const device::DisplayImage kNone;
  return ghost_ == nullptr ? kNone : ghost_->frames[ghostFrame_].image;
}

int64_t Session::RunTick() const {
  if (!IsOn()) return -1;
  const std::vector<device::RunMarkAt>& marks = handheld_->Device().RunMarks();
  const int64_t start = LatestRunStart(marks, marks.size());
  if (start < 0) return -1;
  return DeviceNowTick() - marks[size_t(start)].ms / device::kTickMs;
}

void Session::TakeRunMarks() {
  const std::vector<device::RunMarkAt>& marks = handheld_->Device().RunMarks();
  for (; deviceMarks_ < marks.size(); ++deviceMarks_) {
    RunEvent e;
    e.at = marks[deviceMarks_];
    e.ms = e.at.ms - offsetTicks_ * device::kTickMs;
    const int64_t start = LatestRunStart(marks, deviceMarks_ + 1);
    if (start >= 0) e.runMs = e.at.ms - marks[size_t(start)].ms;
    runEvents_.push_back(e);
    RunMarked(e);
  }
}

void Session::RunMarked(const RunEvent& e) {
  if (e.runMs < 0) return;
  std::string note;
  const RunSplits* ghost = ghost_ != nullptr ? &ghost_->splits : nullptr;
  switch (e.at.mark) {
    case RunMark::Start:
      if (ghost != nullptr) {
        note = "race: go! " + GhostEnd(*ghost);
        if (ghost->startLevel != e.at.level) note += " (from " + LevelName(ghost->startLevel) + ")";
        ghostSeenTick_ = 0;
      }
      break;
    case RunMark::LevelDone:
      // Splits are a racer's: a player alone sees the flag slide without a note over it.
      if (ghost == nullptr || e.at.level < 1 || e.at.level > 3) break;
      note = LevelName(e.at.level) + " in " + RunTimeText(e.runMs);
      if (ghost->levelDone[e.at.level] >= 0)
        note += ": " + Against(e.runMs, ghost->levelDone[e.at.level]);
      break;
    case RunMark::Finish:
      note = "finished in " + RunTimeText(e.runMs);
      if (ghost != nullptr && ghost->finish >= 0) note += ": " + Against(e.runMs, ghost->finish);
      if (keeper_ != nullptr) {
        const std::vector<device::RunMarkAt>& marks = handheld_->Device().RunMarks();
        const int64_t start = LatestRunStart(marks, marks.size());
        const int32_t level = start >= 0 ? marks[size_t(start)].level : 0;
        note +=
            "; " + keeper_->Keep(handheld_->Log(), level, e.runMs, RunFileName(keeper_->Folder()));
      }
      break;
    case RunMark::Over:
      if (ghost != nullptr) note = "game over at " + RunTimeText(e.runMs) + "; " + GhostEnd(*ghost);
      break;
  }
  if (!note.empty()) ShowNote(note);
}

int64_t Session::GhostDueTick() const {
  if (ghost_ == nullptr || !IsOn()) return -1;
  const std::vector<device::RunMarkAt>& marks = handheld_->Device().RunMarks();
  const int64_t start = LatestRunStart(marks, marks.size());
  if (start < 0) return -1;  // before a run the ghost stands at its start
  const int64_t startTick = marks[size_t(start)].ms / device::kTickMs;
  int64_t due = -1;
  if (ghostFrame_ + 1 < ghost_->frames.size())
    due = startTick + ghost_->frames[ghostFrame_ + 1].tick;
  // The instant its run ends is said as it happens.
  const int64_t end = ghost_->splits.EndMs();
  if (end >= 0 && ghostSeenTick_ >= 0 && ghostSeenTick_ < end / device::kTickMs) {
    const int64_t endTick = startTick + end / device::kTickMs;
    if (due < 0 || endTick < due) due = endTick;
  }
  return due > DeviceNowTick() ? due : -1;
}

void Session::FollowGhost(bool live) {
  if (ghost_ == nullptr) return;
  const std::vector<device::RunMarkAt>& marks = handheld_->Device().RunMarks();
  const int64_t start = LatestRunStart(marks, marks.size());
  const int64_t tick = start < 0 ? 0 : DeviceNowTick() - marks[size_t(start)].ms / device::kTickMs;
  const size_t frame = ghost_->FrameAt(tick);
  if (frame != ghostFrame_) {
    ghostFrame_ = frame;
    ++ghostSerial_;
    if (setup_.everyPicture) {
      if (newPictures_.empty() || newPictures_.back().ms != NowMs())
        newPictures_.push_back({NowMs(), picture_, {}});
      newPictures_.back().ghost = GhostPicture();
    }
  }
  // The ghost's run ending while the player's goes on is said as it happens in play.
  const int64_t end = ghost_->splits.EndMs();
  const RunSplits mine = start >= 0 ? SplitsFrom(marks, size_t(start)) : RunSplits{};
  const bool playerEnded = mine.finish >= 0 || mine.over >= 0;
  if (live && start >= 0 && end >= 0 && !playerEnded && ghostSeenTick_ >= 0 &&
      ghostSeenTick_ < end / device::kTickMs && tick >= end / device::kTickMs) {
    ShowNote(GhostEnd(ghost_->splits) +
             (ghost_->splits.finish >= 0 ? ": it is ahead" : ": you are ahead"));
  }
  ghostSeenTick_ = live ? tick : -1;
}
