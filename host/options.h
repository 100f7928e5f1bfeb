// The leapwick program's command line: which host, which device, and what each host should do.
// One parser serves every host, so the same option means the same thing everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "platform/device/device.h"

enum class HostKind { Auto, Window, Terminal, Headless };

struct HostOptions {
  HostKind host = HostKind::Auto;

  device::DeviceType device = device::DeviceType::Large;
  bool deviceGiven = false;  // --device was on the command line (it wins over a script's line)

  std::string dataDir;  // --data-dir as given; empty when not given (see DataDirFor)
  bool home = false;    // start on the home screen
  bool mute = false;
  int32_t volume = 100;      // percent, 0 to 100
  bool volumeGiven = false;  // --volume was on the command line
  std::string record;        // interactive hosts: write the session as a script
  std::string replay;        // interactive hosts: play a script, then hand control to the player
  std::string session;       // wake from this session file when it exists; store it at the end
  bool fresh = false;  // interactive hosts: start a powered-off handheld, not the stored session
  std::string race;    // a run raced beside the player's: a file, `best` or a shipped route

  // Headless host.
  std::string script;
  int64_t until = -1;  // tick; -1: 100 ticks after the script's last event
  std::string frames;  // directory for `shot` pictures; empty: the current directory
  std::string tones;
  std::string final;
  std::string wav;
  std::string gif;
  std::string video;        // the run as a video with its sound (built with FFmpeg's libraries)
  bool showInputs = false;  // the input display under the --gif and --frames pictures
  std::string verify;       // a kept run: replayed and its claims checked
  std::string link;         // a kept run: its address on the page
  std::string site;         // the page's address for --link; empty: the project's

  // Window host.
  int32_t scale = 0;  // 0: the largest integer scale that fits
  bool noFocusFreeze = false;

  // Terminal host.
  std::string cells = "braille";  // braille | blocks

  bool help = false;
  bool version = false;
  bool keys = false;  // print the key table in force
};

// Parses argv[1..argc-1]. On a bad option returns false with one line (no program name, no
// newline) in *error; the caller prints "leapwick: <error>" and exits with status 2.
bool ParseOptions(int argc, char** argv, HostOptions* options, std::string* error);

// The host for the options: --host as given; for auto, headless when a headless-only option is
// given, the window when the build has it and a display is there, otherwise the terminal.
HostKind ChooseHost(const HostOptions& options);

// Checks that the options fit the host that was chosen (for example --script only headless).
bool CheckOptionsForHost(const HostOptions& options, HostKind host, std::string* error);

// $XDG_DATA_HOME/leapwick, else $HOME/.local/share/leapwick; empty if neither is set.
std::string DefaultDataDir();
// The data directory a host uses: --data-dir if given; otherwise the default, except that the
// headless host keeps its databases in memory (empty result).
std::string DataDirFor(const HostOptions& options, HostKind host);

// The session file a host uses: --session if given; for the interactive hosts, unless --fresh
// starts anew or a replay or recording is asked for, session.lws (session-small.lws for the small
// display) in the data directory; the headless host none.
std::string SessionPathFor(const HostOptions& options, HostKind host);

// The --help text (every option and the key table) and the --version line.
std::string HelpText();
std::string VersionText();
