// Reading the config files and their lines, and making their directories.
#include "host/config/config_text.h"

#include <sys/stat.h>

#include <cerrno>

#include "host/common/excerpt.h"
#include "platform/durable_file.h"

namespace {

// Reads small text config files and walks their lines, keeping problems as warnings instead of
// stopping. ReadConfigFile loads a file whole, up to this limit, and ForEachConfigLine hands its
// lines to a parser, which can then shorten its own warnings with LimitBadLines.
// ConfigFileUnreadable applies the same limit before a save, so that a file which could not be
// loaded is not replaced.
constexpr uintmax_t kMaxConfigBytes = 1 << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// The result is a view into the caller's text and lives no longer than that text.
std::string_view TrimConfigText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Blank and comment lines are counted though not passed on, so numbers match an editor's:
// "a\n\n#x\nb" gives 1 and 4.
void ForEachConfigLine(std::string_view text,
                       const std::function<void(int32_t number, std::string_view line)>& line) {
  int32_t number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view trimmed = TrimConfigText(text.substr(0, end));
    // The last line may lack a newline; then everything left is taken and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!trimmed.empty() && trimmed[0] != '#') line(number, trimmed);
  }
}

void LimitBadLines(const std::string& file, size_t from, std::vector<std::string>* warnings) {
  // One more is said rather than counted.
  if (warnings->size() <= from + kBadLinesSaid + 1) return;
  // With 6 warnings all stay, since the summary would take the sixth line anyway. With 9, 5 stay
  // and the summary says 4.
  const size_t more = warnings->size() - from - kBadLinesSaid;
  warnings->resize(from + kBadLinesSaid);
  warnings->push_back(file + ": " + std::to_string(more) + " more bad lines, not listed");
}

bool MakeDirectories(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    // Acts at each slash and at the end: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the
    // empty prefix before a leading slash.
    if (at < path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    // Directories that exist already are expected. On failure errno is left for the caller, and
    // SaveHostSettings puts it in its message.
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool ReadConfigFile(const std::string& path, const char* consequence, std::string* text,
                    std::vector<std::string>* warnings) {
  std::vector<uint8_t> bytes;
  std::string why;
  switch (durable::ReadFile(path, kMaxConfigBytes, &bytes, &why)) {
    case durable::ReadResult::Read:
      break;
    case durable::ReadResult::Missing:
      return false;
    case durable::ReadResult::TooLarge:
      warnings->push_back(PrintableText(path) + ": longer than 1 MiB; " + consequence);
      return false;
    case durable::ReadResult::Unreadable:
      // This reason reads well alone; the others are put after "cannot read".
      if (why != "not a regular file") why = "cannot read: " + why;
      warnings->push_back(PrintableText(path) + ": " + why + "; " + consequence);
      return false;
  }
  text->assign(bytes.begin(), bytes.end());
  if (std::string_view(*text).substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text->erase(0, kByteOrderMark.size());
  return true;
}

bool ConfigFileUnreadable(const std::string& path, std::string* why) {
  std::vector<uint8_t> bytes;
  switch (durable::ReadFile(path, kMaxConfigBytes, &bytes, why)) {
    case durable::ReadResult::Read:
    case durable::ReadResult::Missing:
      // A missing file is no obstacle: the first save creates it.
      return false;
    case durable::ReadResult::TooLarge:
      *why = "longer than 1 MiB";
      return true;
    case durable::ReadResult::Unreadable:
      // What is not a file at all the writer refuses in words of its own.
      if (*why == "not a regular file") return false;
      *why = "cannot read: " + *why;
      return true;
  }
  return false;
}
