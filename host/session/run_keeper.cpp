// Keeping finished runs: a script of the handheld's whole history, and the best one beside it.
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

constexpr const char* kRunMsLine = "# run-ms: ";

// A switch as the log's settings database held it at power-on; none when it held no record.
std::optional<bool> Switch(const SessionLog& log, int32_t id) {
  for (const device::DatabaseImage& db : log.databases) {
    if (db.name != kOptionsDatabase) continue;
    std::vector<uint8_t> data;
    if (device::ImageRecord(db.bytes, id, &data) && !data.empty()) return data[0] != 0;
  }
  return std::nullopt;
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
  // Only the comment lines at the top are looked at.
  size_t at = 0;
  while (at < text.size() && text[at] == '#') {
    const size_t end = text.find('\n', at);
    const std::string line =
        text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(kRunMsLine, 0) == 0) {
      const std::string number = line.substr(std::char_traits<char>::length(kRunMsLine));
      if (number.empty() || number.size() > 15 ||
          number.find_first_not_of("0123456789") != std::string::npos)
        return -1;
      return std::stoll(number);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return -1;
}

RunKeeper::RunKeeper(std::string dataDir) : dataDir_(std::move(dataDir)) {
  std::vector<uint8_t> bytes;
  std::string why;
  const auto read = durable::ReadFile(Folder() + "/" + kBestName, kMaxScriptBytes, &bytes, &why);
  if (read == durable::ReadResult::Missing) return;
  bestMs_ =
      read == durable::ReadResult::Read ? KeptRunMs(std::string(bytes.begin(), bytes.end())) : -1;
  bestUnread_ = bestMs_ < 0;
}

std::string RunKeeper::Folder() const {
  return (std::filesystem::path(dataDir_) / "runs").string();
}

std::string RunKeeper::Keep(const SessionLog& log, int32_t startLevel, int64_t runMs,
                            const std::string& name) {
  // A script starts its handheld with the game open; one powered on to the home screen would
  // replay its first click elsewhere.
  if (log.startOnHome) return "not kept: a run of a handheld started on its home screen";
  const bool whole = startLevel == 1;
  const std::string header = "# A Leapwick run: from " + LevelName(startLevel) + " to the end in " +
                             RunTimeText(runMs) + " of handheld time.\n" + kRunMsLine +
                             std::to_string(runMs) +
                             "\n# start-level: " + std::to_string(startLevel) + "\n";
  const std::string text = ScriptFromLog(log, header);
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  std::error_code code;
  std::filesystem::create_directories(Folder(), code);
  std::string error;
  const std::string path = Folder() + "/" + name;
  if (!durable::WriteFile(path, bytes, &error)) return "the run is not kept: " + error;
  if (!whole) return "kept in runs/" + name;
  if (bestUnread_) return "kept in runs/" + name + "; runs/best.txt tells no time, left as it is";
  if (bestMs_ >= 0 && runMs >= bestMs_)
    return "kept in runs/" + name + "; the best is " + RunTimeText(bestMs_);
  if (!durable::WriteFile(Folder() + "/" + kBestName, bytes, &error))
    return "kept in runs/" + name + "; the best is not: " + error;
  const bool first = bestMs_ < 0;
  bestMs_ = runMs;
  return first ? std::string("your best run, kept: race it with --race best")
               : std::string("a new best, kept: race it with --race best");
}
