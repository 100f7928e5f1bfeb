// The session's runs: the marks the handheld makes as it is played, the race against a ghost
// that they time, and the finished games they keep.
#include <ctime>
#include <filesystem>

#include "host/session/identity.h"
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

RunRecord Session::FinishedRun(const RunEvent& e) const {
  const std::vector<device::RunMarkAt>& marks = handheld_->Device().RunMarks();
  const int64_t start = LatestRunStart(marks, marks.size());
  RunRecord record;
  record.runMs = e.runMs;
  record.assists = AssistsNow();
  record.identity = CurrentIdentity().Text();
  if (start < 0) return record;
  const RunSplits splits = SplitsFrom(marks, size_t(start));
  record.startLevel = splits.startLevel;
  record.startTick = marks[size_t(start)].ms / device::kTickMs;  // the log's ticks are the device's
  for (int32_t level = splits.startLevel; level >= 1 && level <= 3; ++level)
    record.splits[level] = LevelEnd(splits, level);
  // The host's clock over the run, where this session saw it start.
  if (runStartHostMs_ >= 0 && assists_.loads == 0) record.realMs = hostMs_ - runStartHostMs_;
  return record;
}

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

RunAssists Session::AssistsNow() const {
  RunAssists assists = assists_;
  // A replay's inputs are all posted at its start: those due from the run's start on helped it.
  if (setup_.replay != nullptr) {
    for (const ScriptEvent& event : setup_.replay->events) {
      if (Script::IsInput(event.kind) && event.tick * device::kTickMs >= runStartMs_ &&
          event.tick * device::kTickMs <= NowMs())
        ++assists.replayed;
    }
  }
  return assists;
}

void Session::OfferGold(const RunEvent& e, std::string* note) {
  // Golds are of clean play alone; the last level's segment ends at the finish.
  const int32_t level = e.at.level;
  if (keeper_ == nullptr || level < 1 || level > 3 || AssistsNow().Any()) return;
  if ((level == 3) != (e.at.mark == RunMark::Finish)) return;
  const std::vector<device::RunMarkAt>& marks = handheld_->Device().RunMarks();
  const int64_t start = LatestRunStart(marks, marks.size());
  if (start < 0) return;
  const RunSplits splits = SplitsFrom(marks, size_t(start));
  const int64_t from = level == splits.startLevel ? 0 : LevelEnd(splits, level - 1);
  if (from < 0 || e.runMs <= from) return;
  const int64_t segment = e.runMs - from;
  const int64_t gold = keeper_->Gold(level);
  if (keeper_->OfferGold(level, segment)) {
    if (note != nullptr) *note += gold < 0 ? ", a first gold" : ", a new gold";
    if (note != nullptr && !keeper_->GoldsWaiting().empty())
      *note += " (not kept yet: " + keeper_->GoldsWaiting() + ")";
  } else if (note != nullptr && gold >= 0) {
    *note += ", " + RunTimeText(segment - gold) + " behind the gold";
  }
}

void Session::RunMarked(const RunEvent& e) {
  if (e.runMs < 0) return;
  std::string note;
  const RunSplits* ghost = ghost_ != nullptr ? &ghost_->splits : nullptr;
  switch (e.at.mark) {
    case RunMark::Start:
      // Assists are counted from here, with those still on (a speed, frame advance).
      assists_ = {};
      assists_.slow = speed_ != kRealSpeed ? 1 : 0;
      assists_.frames = stepping_ ? 1 : 0;
      assists_.fastForward = fastForward_ ? 1 : 0;
      runStartHostMs_ = hostMs_;
      runStartMs_ = e.ms;
      if (ghost != nullptr) {
        note = "race: go! " + GhostEnd(*ghost);
        if (!setup_.raceHow.empty()) note += ", " + setup_.raceHow;
        if (ghost->startLevel != e.at.level) note += " (from " + LevelName(ghost->startLevel) + ")";
        ghostSeenTick_ = 0;
      }
      break;
    case RunMark::LevelDone:
      // Splits are a racer's: a player alone sees the flag slide without a note over it.
      if (ghost == nullptr || e.at.level < 1 || e.at.level > 3) {
        OfferGold(e, nullptr);
        break;
      }
      note = LevelName(e.at.level) + " in " + RunTimeText(e.runMs);
      if (ghost->levelDone[e.at.level] >= 0)
        note += ": " + Against(e.runMs, ghost->levelDone[e.at.level]);
      OfferGold(e, &note);
      break;
    case RunMark::Finish: {
      const std::string head = "finished in " + RunTimeText(e.runMs);
      note = head;
      if (ghost != nullptr && ghost->finish >= 0) note += ": " + Against(e.runMs, ghost->finish);
      if (keeper_ != nullptr) {
        OfferGold(e, ghost != nullptr ? &note : nullptr);
        if (keeper_->SumOfBest() >= 0) note += "; sum of best " + RunTimeText(keeper_->SumOfBest());
        const std::string kept =
            keeper_->Keep(handheld_->Log(), FinishedRun(e), RunFileName(keeper_->Folder()));
        if (kept.find("not kept yet") != std::string::npos) {
          // What could not be kept goes before the race's words: a note too long for its line
          // is cut at its end. It is tried again as play goes on, and said at the quit.
          std::string rest = note.substr(head.size());
          if (rest.rfind(": ", 0) == 0) rest = "; " + rest.substr(2);
          note = head + "; " + kept + rest;
          runsRetryMs_ = hostMs_ + kKeepEveryMs;
        } else {
          note += "; " + kept;
        }
      }
      break;
    }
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

void Session::RetryRuns() {
  if (keeper_ == nullptr || !keeper_->Pending() || hostMs_ < runsRetryMs_) return;
  runsRetryMs_ = hostMs_ + kKeepEveryMs;
  const std::string note = keeper_->Retry();
  if (!note.empty()) ShowNoteAfter(note);
}
