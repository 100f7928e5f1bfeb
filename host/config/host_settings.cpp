// The host settings file: parsed line by line over the defaults, written in one step.
#include "host/config/host_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/common/excerpt.h"
#include "host/config/config_text.h"
#include "platform/durable_file.h"

namespace {

// Reads and writes the host settings as `name = value` lines. Parsing goes in two stages: each
// line is checked against a table of names and ranges and stored, then settings that belong
// together are reconciled, and sizes under the older names are moved to the display they fit. Bad
// input costs a warning and leaves that setting at its default. Saving writes only the newer names
// and first makes sure that it would not replace a file which could not be read.
bool ParseNumber(std::string_view text, int32_t low, int32_t high, int32_t* value) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Nine digits at most keep `result` within int32_t, so the loop needs no overflow test. A lone
  // "-" fails here as empty.
  if (text.empty() || text.size() > 9) return false;
  int32_t result = 0;
  for (char c : text) {
    // Only digits pass, so "+5" and "1.5" are refused. *value is left alone on every failure.
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (negative) result = -result;
  if (result < low || result > high) return false;
  *value = result;
  return true;
}

// A row of the table that says where a number goes. Either `field` is set, or `sizeField` is, with
// `size` choosing the display; when both `field` and `size` are null the number belongs to the
// older single size.
struct NumberSetting {
  const char* name;
  int32_t HostSettings::*field;    // a setting of its own, or nullptr for a size's:
  WindowSize HostSettings::*size;  // the display's; nullptr: the older single size
  int32_t WindowSize::*sizeField;
  int32_t low;
  int32_t high;
  const char* byDefault;  // what the default means, for the message
};

constexpr const char* kFits = "the window fits the screen";
constexpr const char* kLargestScale = "the largest scale that fits";

// Sizes and scales start at 1, because the parser takes 0 in those fields to mean not set. Places
// may be negative or 0, so they need another way to tell.
constexpr NumberSetting kNumbers[] = {
    {"large-window-width", nullptr, &HostSettings::large, &WindowSize::width, 1, 16384, kFits},
    {"large-window-height", nullptr, &HostSettings::large, &WindowSize::height, 1, 16384, kFits},
    {"large-scale", nullptr, &HostSettings::large, &WindowSize::scale, 1, 64, kLargestScale},
    {"small-window-width", nullptr, &HostSettings::small, &WindowSize::width, 1, 16384, kFits},
    {"small-window-height", nullptr, &HostSettings::small, &WindowSize::height, 1, 16384, kFits},
    {"small-scale", nullptr, &HostSettings::small, &WindowSize::scale, 1, 64, kLargestScale},
    {"window-width", nullptr, nullptr, &WindowSize::width, 1, 16384, kFits},
    {"window-height", nullptr, nullptr, &WindowSize::height, 1, 16384, kFits},
    {"scale", nullptr, nullptr, &WindowSize::scale, 1, 64, kLargestScale},
    {"window-x", &HostSettings::windowX, nullptr, nullptr, -100000, 100000,
     "the desktop places the window"},
    {"window-y", &HostSettings::windowY, nullptr, nullptr, -100000, 100000,
     "the desktop places the window"},
    {"volume", &HostSettings::volume, nullptr, nullptr, 0, 100, "100"},
};

// The small display is about twice as wide as it is high, the large one square: a window at
// least 1.43 times as wide as high (the ratios' geometric mean) was the small one's.
bool ShapedForSmall(const WindowSize& size) {
  // Multiplied out to stay in whole numbers: 640 x 320 compares 64000 with 45760 and is the small
  // one's, 320 x 240 compares 32000 with 34320 and is not.
  return int64_t(size.width) * 100 >= int64_t(size.height) * 143;
}

}  // namespace

std::string ConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path counts; a relative or empty XDG_CONFIG_HOME falls through to HOME.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/leapwick";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/leapwick";
  return {};
}

HostSettings ParseHostSettings(std::string_view text, const std::string& fileName,
                               std::vector<std::string>* warnings) {
  const std::string file = PrintableText(fileName);
  HostSettings settings;
  WindowSize older;  // window-width, window-height and scale, of one display or the other
  std::vector<std::pair<std::string, int32_t>> seen;  // setting, line
  std::vector<std::string> read;                      // the settings whose values were good
  // The caller's list may already hold warnings of other files, such as the key bindings';
  // LimitBadLines must leave those alone.
  const size_t firstWarning = warnings->size();
  ForEachConfigLine(text, [&](int32_t number, std::string_view line) {
    auto warn = [&](const std::string& what) {
      warnings->push_back(file + ":" + std::to_string(number) + ": " + what);
    };
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      warn("not `setting = value`: " + Excerpt(line) + "; ignored");
      return;
    }
    const std::string name(TrimConfigText(line.substr(0, equals)));
    const std::string_view value = TrimConfigText(line.substr(equals + 1));
    bool again = false;
    // The first line for a name wins, even if its value was bad: after "volume = x", a later
    // "volume = 50" is ignored and the default stays.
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
    // Noted before the value is parsed, so `seen` has every known name given and `read` only those
    // with good values. The checks on pairs below need the difference.
    seen.emplace_back(name, number);
    int32_t parsed = 0;
    if (!ParseNumber(value, setting->low, setting->high, &parsed)) {
      warn(name + " must be a whole number from " + std::to_string(setting->low) + " to " +
           std::to_string(setting->high) + ", not " + Excerpt(value) + "; using the default (" +
           setting->byDefault + ")");
      return;
    }
    read.push_back(name);
    if (setting->field != nullptr) {
      settings.*(setting->field) = parsed;
    } else {
      // Older names collect in `older` for now, because which display they belong to depends on
      // the width and height together.
      WindowSize& size = setting->size != nullptr ? settings.*(setting->size) : older;
      size.*(setting->sizeField) = parsed;
    }
  });
  // Done before the checks on pairs, so that their messages are neither cut nor counted as bad
  // lines.
  LimitBadLines(file, firstWarning, warnings);
  auto given = [&seen](const std::string& name) {
    for (const auto& entry : seen) {
      if (entry.first == name) return true;
    }
    return false;
  };
  auto wasRead = [&read](const std::string& name) {
    return std::find(read.begin(), read.end(), name) != read.end();
  };
  // Half a size or half a place means nothing: both or the default. A half that was given but
  // bad has had its message.
  auto whole = [&](WindowSize* size, const std::string& prefix) {
    // Equal here means both set or both missing, as 0 cannot be read from a file.
    if ((size->width == 0) == (size->height == 0)) return;
    // Speaks only when one half is absent from the file. With "large-window-width = 800" and a bad
    // height, the height's line has been reported, and the width is dropped without a second
    // message.
    if (given(prefix + "window-width") != given(prefix + "window-height"))
      warnings->push_back(file + ": " + prefix + "window-width and " + prefix +
                          "window-height go together; the window fits the screen");
    size->width = size->height = 0;
  };
  whole(&settings.large, "large-");
  whole(&settings.small, "small-");
  // This must come before the move below, which takes a width above 0 to mean a whole size.
  whole(&older, "");
  if (older != WindowSize()) {
    // A file from before each display had its own: the size goes where its shape says, unless
    // that display's own is given too.
    WindowSize& to = settings.ForDisplay(older.width > 0 && ShapedForSmall(older));
    // Size and scale move separately, each only where the display has none of its own. An older
    // 640 x 320 with scale 2 goes to the small display; an older scale without a size has no shape
    // to go by and goes to the large one.
    if (to.width == 0 && older.width > 0) {
      to.width = older.width;
      to.height = older.height;
    }
    if (to.scale == 0) to.scale = older.scale;
  }
  // Asks whether the lines were read instead of testing for 0, since 0 is a valid place on the
  // screen.
  const bool hasX = wasRead("window-x");
  const bool hasY = wasRead("window-y");
  if (hasX != hasY && given("window-x") != given("window-y")) {
    warnings->push_back(file +
                        ": window-x and window-y go together; the desktop places the "
                        "window");
  }
  settings.hasPosition = hasX && hasY;
  // Clears the half that was read, so no stray coordinate stays behind when the position does not
  // count.
  if (!settings.hasPosition) {
    settings.windowX = 0;
    settings.windowY = 0;
  }
  return settings;
}

// Writes what ParseHostSettings reads back. The older names are not among them, so saving settings
// loaded from an older file carries its size over to the display's own names.
std::string FormatHostSettings(const HostSettings& settings) {
  std::string text =
      "# Leapwick's host settings, kept by the program (the handheld's own live in the data\n"
      "# directory). `setting = value`, one a line.\n";
  for (const bool smallDisplay : {false, true}) {
    const WindowSize& size = settings.ForDisplay(smallDisplay);
    const std::string prefix = smallDisplay ? "small-" : "large-";
    // An unset size is left out: a written 0 would be below the allowed range and bring a warning
    // at the next load.
    if (size.width > 0 && size.height > 0) {
      text += prefix + "window-width = " + std::to_string(size.width) + "\n";
      text += prefix + "window-height = " + std::to_string(size.height) + "\n";
    }
    if (size.scale > 0) text += prefix + "scale = " + std::to_string(size.scale) + "\n";
  }
  if (settings.hasPosition) {
    text += "window-x = " + std::to_string(settings.windowX) + "\n";
    text += "window-y = " + std::to_string(settings.windowY) + "\n";
  }
  text += std::string("fullscreen = ") + (settings.fullscreen ? "yes" : "no") + "\n";
  text += "volume = " + std::to_string(settings.volume) + "\n";
  return text;
}

HostSettings LoadHostSettings(const std::string& directory, std::vector<std::string>* warnings) {
  // With no config directory the defaults apply without a warning, though a save does report it.
  if (directory.empty()) return {};
  const std::string path = directory + "/settings.conf";
  std::string text;
  if (!ReadConfigFile(path, "using the default settings; the file is left as it is", &text,
                      warnings))
    return {};
  return ParseHostSettings(text, path, warnings);
}

bool SaveHostSettings(const std::string& directory, const HostSettings& settings,
                      std::string* error) {
  if (directory.empty()) {
    *error = "no config directory (neither XDG_CONFIG_HOME nor HOME is set)";
    return false;
  }
  // The directory is made first, as on a first run it may not exist; errno still holds mkdir's
  // reason for the message.
  if (!MakeDirectories(directory)) {
    *error = "cannot make " + PrintableText(directory) + ": " + std::strerror(errno);
    return false;
  }
  // A file this program could not read holds the player's settings still: never replaced with
  // the defaults it ran with.
  const std::string path = directory + "/settings.conf";
  std::string why;
  // Checked at each save and not remembered from loading, so a file that has become unreadable
  // since is kept too. A missing one passes.
  if (ConfigFileUnreadable(path, &why)) {
    *error = PrintableText(path) + ": " + why + "; it is left as it is";
    return false;
  }
  const std::string text = FormatHostSettings(settings);
  // The whole text goes to the writer in one call, with its result and error passed straight on.
  return durable::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}
