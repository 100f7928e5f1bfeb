// Keeping finished runs: a script of the handheld's whole history with its claims on top, the
// clean and the assisted best beside it, and the golds.
#include "host/session/run_keeper.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "host/common/settings_database.h"
#include "host/script/script.h"
#include "host/session/run_marks.h"
#include "platform/device/stored_records.h"
#include "platform/durable_file.h"

namespace {

constexpr size_t kMaxGoldsBytes = 4096;

// A write's failure in the system's words alone ("No space left on device"), without the
// writer's "cannot write PATH: ".
std::string SystemWords(const std::string& path, const std::string& error) {
  const std::string prefix = "cannot write " + path + ": ";
  return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
}

// A switch as the log's settings database held it at power-on; none when it held no record.
std::optional<bool> Switch(const SessionLog& log, int32_t id) {
  for (const device::DatabaseImage& db : log.databases) {
    if (db.name != kOptionsDatabase) continue;
    std::vector<uint8_t> data;
    if (device::ImageRecord(db.bytes, id, &data) && !data.empty()) return data[0] != 0;
  }
  return std::nullopt;
}

// A kept best's time: -1 with *unread set when the file is there but tells none.
int64_t ReadBest(const std::string& path, bool* unread) {
  std::vector<uint8_t> bytes;
  std::string why;
  const auto read = durable::ReadFile(path, kMaxScriptBytes, &bytes, &why);
  if (read == durable::ReadResult::Missing) return -1;
  const int64_t ms =
      read == durable::ReadResult::Read ? KeptRunMs(std::string(bytes.begin(), bytes.end())) : -1;
  *unread = ms < 0;
  return ms;
}

}  // namespace

std::string ScriptFromLog(const SessionLog& log, const std::string& header) {
  ScriptWriter writer;
  if (log.type == device::DeviceType::Small) writer.SetDevice(log.type);
  // Without a stored switch the game starts as on its first run, as a script without the line.
  if (const std::optional<bool> music = Switch(log, kMusicRecord)) writer.SetMusic(*music);
  if (const std::optional<bool> sounds = Switch(log, kSoundsRecord)) writer.SetSounds(*sounds);
  // Play never posts late input (each goes to the next tick), so the inputs alone replay it.
  for (const SessionInput& input : log.inputs) writer.Add(input.tick, input.event);
  return header + writer.Text();
}

int64_t KeptRunMs(const std::string& text) {
  const RunClaims claims = ReadRunClaims(text);
  return claims.hasRunMs ? claims.record.runMs : -1;
}

RunKeeper::RunKeeper(std::string dataDir) : dataDir_(std::move(dataDir)) {
  bestMs_ = ReadBest(Folder() + "/" + kBestName, &bestUnread_);
  assistedMs_ = ReadBest(Folder() + "/" + kAssistedName, &assistedUnread_);
  std::vector<uint8_t> bytes;
  std::string why;
  const auto read = durable::ReadFile(Folder() + "/" + kGoldsName, kMaxGoldsBytes, &bytes, &why);
  if (read == durable::ReadResult::Missing) return;
  goldsUnread_ = read != durable::ReadResult::Read;
  // "1-N MS" a line; comment lines skipped; anything else and the file is left alone.
  const std::string text(bytes.begin(), bytes.end());
  size_t at = 0;
  while (!goldsUnread_ && at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    int32_t level = 0;
    for (int32_t l = 1; l <= 3; ++l) {
      if (line.rfind(LevelName(l) + " ", 0) == 0) level = l;
    }
    const std::string number = level > 0 ? line.substr(4) : std::string();
    if (level == 0 || number.empty() || number.size() > 15 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
      goldsUnread_ = true;
      break;
    }
    golds_[level] = std::stoll(number);
  }
  if (goldsUnread_) std::fill(std::begin(golds_), std::end(golds_), -1);
}

std::string RunKeeper::Folder() const {
  return (std::filesystem::path(dataDir_) / "runs").string();
}

int64_t RunKeeper::SumOfBest() const {
  int64_t sum = 0;
  for (int32_t level = 1; level <= 3; ++level) {
    if (golds_[level] < 0) return -1;
    sum += golds_[level];
  }
  return sum;
}

bool RunKeeper::OfferGold(int32_t level, int64_t segmentMs) {
  if (level < 1 || level > 3 || segmentMs <= 0 || goldsUnread_) return false;
  if (golds_[level] >= 0 && segmentMs >= golds_[level]) return false;
  golds_[level] = segmentMs;
  WriteGolds();
  return true;
}

bool RunKeeper::WriteGolds() {
  std::string text =
      "# Leapwick golds: each level's best segment of clean play, in ms of handheld time.\n";
  for (int32_t l = 1; l <= 3; ++l) {
    if (golds_[l] >= 0) text += LevelName(l) + " " + std::to_string(golds_[l]) + "\n";
  }
  std::error_code code;
  std::filesystem::create_directories(Folder(), code);
  const std::string path = Folder() + "/" + kGoldsName;
  std::string error;
  if (durable::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()), &error)) {
    goldsError_.clear();
    return true;
  }
  goldsError_ = SystemWords(path, error);
  return false;
}

std::string RunKeeper::Keep(const SessionLog& log, const RunRecord& record,
                            const std::string& name) {
  // A script starts its handheld with the game open; one powered on to the home screen would
  // replay its first click elsewhere.
  if (log.startOnHome) return "not kept: a run of a handheld started on its home screen";
  const bool whole = record.startLevel == 1;
  const bool assisted = record.assists.Any();
  const std::string text = SealRun(ScriptFromLog(log, RunHeader(record)));
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  std::string why;
  // The reason comes first: a note that does not fit is cut at its end.
  const bool written =
      WriteOrWait({Folder() + "/" + name, "runs/" + name, bytes, record.runMs, nullptr, {}}, &why);
  const std::string kept =
      written ? "kept in runs/" + name +
                    (assisted ? " as assisted (" + record.assists.Short() + ")" : "")
              : "not kept yet: " + why;
  if (!whole) return kept;
  const std::string bestName = assisted ? kAssistedName : kBestName;
  int64_t RunKeeper::*const best = assisted ? &RunKeeper::assistedMs_ : &RunKeeper::bestMs_;
  const int64_t bestMs = this->*best;
  if (assisted ? assistedUnread_ : bestUnread_)
    return kept + "; runs/" + bestName + " tells no time, left as it is";
  if (bestMs >= 0 && record.runMs >= bestMs)
    return kept + "; the " + (assisted ? "assisted best" : "best") + " is " + RunTimeText(bestMs);
  const bool first = bestMs < 0;
  if (!WriteOrWait({Folder() + "/" + bestName, "runs/" + bestName, bytes, record.runMs, best, {}},
                   &why))
    return written ? kept + "; the best is not kept yet: " + why : kept;
  if (!written) return kept + "; kept as runs/" + bestName;
  if (assisted)
    return kept + (first ? "; your first assisted run: runs/" : "; a new assisted best: runs/") +
           bestName + " (--race best-assisted)";
  return first ? std::string("your best run by hand (no assist), kept: race it with --race best")
               : std::string("a new best by hand (no assist), kept: race it with --race best");
}

bool RunKeeper::WriteOrWait(PendingFile file, std::string* why) {
  std::error_code code;
  std::filesystem::create_directories(Folder(), code);
  if (durable::WriteFile(file.path, file.bytes, &file.error)) {
    if (file.best != nullptr) this->*file.best = file.runMs;
    return true;
  }
  *why = SystemWords(file.path, file.error);
  pending_.push_back(std::move(file));
  return false;
}

std::string RunKeeper::Retry() {
  std::string note;
  if (!goldsError_.empty() && WriteGolds())
    note = std::string("the golds are kept now in runs/") + kGoldsName;
  while (!pending_.empty()) {
    PendingFile& file = pending_.front();
    // A best that a faster run has replaced meanwhile is not written over it.
    if (file.best == nullptr || this->*file.best < 0 || file.runMs < this->*file.best) {
      std::error_code code;
      std::filesystem::create_directories(Folder(), code);
      if (!durable::WriteFile(file.path, file.bytes, &file.error)) break;
      if (file.best != nullptr) this->*file.best = file.runMs;
      if (!note.empty()) note += "; ";
      note += (file.best != nullptr ? "the best run (" + RunTimeText(file.runMs) + ")"
                                    : "the run of " + RunTimeText(file.runMs)) +
              " is kept now in " + file.shown;
    }
    pending_.erase(pending_.begin());
  }
  return note;
}

std::vector<std::string> RunKeeper::Unwritten() const {
  std::vector<std::string> lines;
  if (!goldsError_.empty()) lines.push_back("the golds are not kept: " + goldsError_);
  for (const PendingFile& file : pending_) {
    lines.push_back((file.best != nullptr ? "the best run (" : "the finished run of ") +
                    RunTimeText(file.runMs) + (file.best != nullptr ? ")" : "") +
                    " is not kept: " + file.error);
  }
  return lines;
}
