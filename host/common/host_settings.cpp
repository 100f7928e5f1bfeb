// The host settings file: parsed line by line over the defaults, written in one step.
#include "host/common/host_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/common/config_text.h"
#include "host/common/excerpt.h"
#include "platform/durable_file.h"

namespace {

// Accepts an optional minus sign and decimal digits, with no plus sign, spaces or trailing text.
// `*value` is written only on success, so a caller keeps what it had when the text is bad.
bool ParseNumber(std::string_view text, int32_t low, int32_t high, int32_t* value) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Checked after the minus sign is gone, so a lone "-" fails as empty. Nine digits reach at most
  // 999999999, which fits an int32_t, so neither the loop nor the negation can overflow. Leading
  // zeros count too: "0000000005" is refused.
  if (text.empty() || text.size() > 9) return false;
  int32_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (negative) result = -result;
  if (result < low || result > high) return false;
  *value = result;
  return true;
}

// One row drives the lookup, the range check, the store and the message, so a new whole-number
// setting needs a row here and a line in FormatHostSettings.
struct NumberSetting {
  const char* name;
  // A pointer to member, so that one assignment in ParseHostSettings can fill whichever field the
  // row names.
  int32_t HostSettings::*field;
  int32_t low;
  int32_t high;
  // Only text: the value itself comes from HostSettings, so the two must be changed together.
  const char* byDefault;  // what the default means, for the message
};

constexpr NumberSetting kNumbers[] = {
    {"window-width", &HostSettings::windowWidth, 1, 16384, "the window fits the screen"},
    {"window-height", &HostSettings::windowHeight, 1, 16384, "the window fits the screen"},
    {"window-x", &HostSettings::windowX, -100000, 100000, "the desktop places the window"},
    {"window-y", &HostSettings::windowY, -100000, 100000, "the desktop places the window"},
    {"scale", &HostSettings::scale, 1, 64, "the largest scale that fits"},
    {"volume", &HostSettings::volume, 0, 100, "100"},
};

}  // namespace

// A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME. An empty result means
// there is no directory: loading then gives the defaults and saving fails.
std::string ConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/leapwick";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/leapwick";
  return {};
}

// Bad lines never stop the parse: each adds a warning and leaves its field as it was.
HostSettings ParseHostSettings(std::string_view text, const std::string& fileName,
                               std::vector<std::string>* warnings) {
  const std::string file = PrintableText(fileName);
  HostSettings settings;
  const HostSettings defaults;
  // Holds known names only; an unknown one is reported afresh each time it appears.
  std::vector<std::pair<std::string, int32_t>> seen;  // setting, line
  bool hasX = false;
  bool hasY = false;
  ForEachConfigLine(text, [&](int32_t number, std::string_view line) {
    auto warn = [&](const std::string& what) {
      warnings->push_back(file + ":" + std::to_string(number) + ": " + what);
    };
    // The first '=' splits the line, so "a = b = c" has the name "a" and the value "b = c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      warn("not `setting = value`: " + Excerpt(line) + "; ignored");
      return;
    }
    const std::string name(TrimConfigText(line.substr(0, equals)));
    const std::string_view value = TrimConfigText(line.substr(equals + 1));
    bool again = false;
    for (const auto& [earlier, at] : seen) {
      if (earlier == name) {
        warn(name + " is set on line " + std::to_string(at) + " already; this line is ignored");
        again = true;
      }
    }
    if (again) return;
    if (name == "fullscreen") {
      seen.emplace_back(name, number);
      if (value == "yes" || value == "on")
        settings.fullscreen = true;
      else if (value == "no" || value == "off")
        settings.fullscreen = false;
      else
        warn("fullscreen must be yes or no, not " + Excerpt(value) + "; using no");
      return;
    }
    const NumberSetting* setting = nullptr;
    for (const NumberSetting& s : kNumbers) {
      if (name == s.name) setting = &s;
    }
    if (setting == nullptr) {
      warn("unknown setting " + Excerpt(name) + "; ignored");
      return;
    }
    // Noted before the value is parsed, so the first line claims the name even when its value is
    // bad. After "scale = x", a later "scale = 2" is ignored as a repeat.
    seen.emplace_back(name, number);
    int32_t parsed = 0;
    if (!ParseNumber(value, setting->low, setting->high, &parsed)) {
      warn(name + " must be a whole number from " + std::to_string(setting->low) + " to " +
           std::to_string(setting->high) + ", not " + Excerpt(value) + "; using the default (" +
           setting->byDefault + ")");
      return;
    }
    settings.*(setting->field) = parsed;
    // Flags rather than a test for 0, because 0 is a valid coordinate.
    if (setting->field == &HostSettings::windowX) hasX = true;
    if (setting->field == &HostSettings::windowY) hasY = true;
  });
  // Half a size or half a place means nothing: both or the default. A half that was given but
  // bad has had its message.
  auto given = [&seen](const char* name) {
    for (const auto& entry : seen) {
      if (entry.first == name) return true;
    }
    return false;
  };
  // The table's lowest size is 1, so a 0 here means no usable value was read. With "window-width =
  // 800" alone, the width is dropped with a warning; with "window-height = abc" beside it, the
  // width is dropped without a second one.
  if ((settings.windowWidth == 0) != (settings.windowHeight == 0)) {
    if (given("window-width") != given("window-height"))
      warnings->push_back(file +
                          ": window-width and window-height go together; the window fits "
                          "the screen");
    settings.windowWidth = defaults.windowWidth;
    settings.windowHeight = defaults.windowHeight;
  }
  if (hasX != hasY && given("window-x") != given("window-y")) {
    warnings->push_back(file +
                        ": window-x and window-y go together; the desktop places the "
                        "window");
  }
  settings.hasPosition = hasX && hasY;
  // A lone good coordinate is already stored by now, so it is taken out again.
  if (!settings.hasPosition) {
    settings.windowX = defaults.windowX;
    settings.windowY = defaults.windowY;
  }
  return settings;
}

// Unset sizes, position and scale are left out, so that reading the file back gives their defaults
// rather than a range warning: "scale = 0" would be refused.
std::string FormatHostSettings(const HostSettings& settings) {
  std::string text =
      "# Leapwick's host settings, kept by the program (the handheld's own live in the data\n"
      "# directory). `setting = value`, one a line.\n";
  if (settings.windowWidth > 0 && settings.windowHeight > 0) {
    text += "window-width = " + std::to_string(settings.windowWidth) + "\n";
    text += "window-height = " + std::to_string(settings.windowHeight) + "\n";
  }
  if (settings.hasPosition) {
    text += "window-x = " + std::to_string(settings.windowX) + "\n";
    text += "window-y = " + std::to_string(settings.windowY) + "\n";
  }
  text += std::string("fullscreen = ") + (settings.fullscreen ? "yes" : "no") + "\n";
  if (settings.scale > 0) text += "scale = " + std::to_string(settings.scale) + "\n";
  text += "volume = " + std::to_string(settings.volume) + "\n";
  return text;
}

HostSettings LoadHostSettings(const std::string& directory, std::vector<std::string>* warnings) {
  if (directory.empty()) return {};
  const std::string path = directory + "/settings.conf";
  std::string text;
  if (!ReadConfigFile(path, "using the default settings", &text, warnings)) return {};
  return ParseHostSettings(text, path, warnings);
}

bool SaveHostSettings(const std::string& directory, const HostSettings& settings,
                      std::string* error) {
  if (directory.empty()) {
    *error = "no config directory (neither XDG_CONFIG_HOME nor HOME is set)";
    return false;
  }
  // The directory must exist before the file is written into it, as on a first run.
  if (!MakeDirectories(directory)) {
    *error = "cannot make " + PrintableText(directory) + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = FormatHostSettings(settings);
  return durable::WriteFile(directory + "/settings.conf",
                            std::vector<uint8_t>(text.begin(), text.end()), error);
}
