// Reading the config files' lines and making their directories.
#include "host/common/config_text.h"

#include <sys/stat.h>

#include <cerrno>

// Config text is cut into lines as views into the caller's text, each trimmed before it is judged
// blank or a comment, and directories are made from the top down.
std::string_view TrimConfigText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

void ForEachConfigLine(std::string_view text,
                       const std::function<void(int32_t number, std::string_view line)>& line) {
  int32_t number = 0;
  while (!text.empty()) {
    // Skipped lines count too: "# a", a blank line and "b" give one call, with 3 and "b".
    ++number;
    const size_t end = text.find('\n');
    const std::string_view trimmed = TrimConfigText(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!trimmed.empty() && trimmed[0] != '#') line(number, trimmed);
  }
}

bool MakeDirectories(const std::string& path) {
  // Starting at 1 keeps a leading slash from being an empty prefix: "/a/b" makes "/a", then
  // "/a/b".
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string prefix = path.substr(0, at);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}
