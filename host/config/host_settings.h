// What belongs to the desktop and not to the handheld: the window's size and scale for each of
// the two displays, its place, full screen, and the volume, as `key = value` lines in
// settings.conf in the config directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The window's size for one display: a square large display and a wide small one want
// differently shaped windows.
struct WindowSize {
  int32_t width = 0;  // 0 (with height): not known; the window fits the desktop
  int32_t height = 0;
  int32_t scale = 0;  // the picture's scale when the window last closed; 0: not known

  bool operator==(const WindowSize&) const = default;
};

struct HostSettings {
  WindowSize large;
  WindowSize small;
  bool hasPosition = false;  // otherwise the desktop places the window
  int32_t windowX = 0;       // the top left of the window's frame (decorations included)
  int32_t windowY = 0;
  bool fullscreen = false;
  int32_t volume = 100;

  WindowSize& ForDisplay(bool smallDisplay) { return smallDisplay ? small : large; }
  const WindowSize& ForDisplay(bool smallDisplay) const { return smallDisplay ? small : large; }

  bool operator==(const HostSettings&) const = default;
};

// $XDG_CONFIG_HOME/leapwick, else $HOME/.config/leapwick; empty if neither is set.
std::string ConfigDir();

// Reads `text` over the defaults. The sizes of files from before there were two (window-width,
// window-height, scale) go to the display whose shape they fit. A bad line (unknown setting, a
// value out of range, a setting given twice) adds one "FILE:LINE: what is wrong; <the default
// kept>" to *warnings.
HostSettings ParseHostSettings(std::string_view text, const std::string& fileName,
                               std::vector<std::string>* warnings);
// The settings as the file holds them, with a line that says what the file is.
std::string FormatHostSettings(const HostSettings& settings);

// settings.conf in `directory` (ConfigDir() by default); a missing file gives the defaults.
HostSettings LoadHostSettings(const std::string& directory, std::vector<std::string>* warnings);
// Writes the file whole or not at all (a temporary beside it, flushed and renamed over it),
// making the directory when it is missing; false with the reason in *error.
bool SaveHostSettings(const std::string& directory, const HostSettings& settings,
                      std::string* error);
