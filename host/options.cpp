// The command-line parser shared by every host, its checks per host, and the help text.
#include "host/options.h"

#include <cstdlib>
#include <functional>
#include <string_view>

#include "host/common/excerpt.h"
#include "host/session/identity.h"
#ifndef LEAPWICK_VERSION
// Turns argv into a HostOptions and answers what follows from it: which host runs, whether the
// options suit it, where its data and session live, and the help and version texts. Parsing looks
// each argument up in one static table whose entries check and store the value, then tests the
// combinations. The host has to be chosen before the later questions, because the option check and
// both path functions take the chosen host as a parameter.
#define LEAPWICK_VERSION "unknown"
#endif

namespace {

// Reads plain decimal digits only: a sign, a space or a unit is refused, so "-5", "+5" and "50%"
// all fail, while "007" gives 7. *value is written only on success.
bool ParseCount(std::string_view text, int64_t low, int64_t high, int64_t* value) {
  // Eighteen digits stay below the int64_t maximum of about 9.2e18, so the loop cannot overflow
  // and the range test can wait until after it.
  if (text.empty() || text.size() > 18) return false;
  int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result < low || result > high) return false;
  *value = result;
  return true;
}

// One row of the option table. ParseOptions settles whether a value is present before it calls
// `apply`, so a flag's `apply` gets an empty string and can ignore it.
struct OptionEntry {
  // Compared whole, dashes included; a shortened name such as --vol does not match --volume.
  const char* name;
  bool takesValue;
  // Stores the value; returns false with the reason in *error.
  std::function<bool(const std::string& value, HostOptions* options, std::string* error)> apply;
};

// Sets whichever string member `field` points to, with no check of the text. It returns true so
// that an entry can end with this call; an option given twice keeps its last value.
bool Store(std::string HostOptions::*field, const std::string& value, HostOptions* options) {
  options->*field = value;
  return true;
}

// Built at the first call and kept for the program's life, so ParseOptions may hold a pointer to
// an entry. The lambdas capture nothing and work through their parameters, so no state passes from
// one parse to the next.
const std::vector<OptionEntry>& OptionTable() {
  static const std::vector<OptionEntry> table = {
      {"--host", true,
       [](const std::string& v, HostOptions* o, std::string* e) {
         // Exact, case-sensitive spellings: "Window" is an error.
         if (v == "window")
           o->host = HostKind::Window;
         else if (v == "terminal")
           o->host = HostKind::Terminal;
         else if (v == "headless")
           o->host = HostKind::Headless;
         else if (v == "auto")
           o->host = HostKind::Auto;
         else {
           *e = "--host must be window, terminal, headless or auto, not " + Excerpt(v);
           return false;
         }
         return true;
       }},
      {"--device", true,
       [](const std::string& v, HostOptions* o, std::string* e) {
         if (v == "large")
           o->device = device::DeviceType::Large;
         else if (v == "small")
           o->device = device::DeviceType::Small;
         else {
           *e = "--device must be large or small, not " + Excerpt(v);
           return false;
         }
         // Large is also the default, so the value alone cannot show whether the user asked for
         // it.
         o->deviceGiven = true;
         return true;
       }},
      {"--data-dir", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::dataDir, v, o);
       }},
      {"--home", false,
       [](const std::string&, HostOptions* o, std::string*) {
         o->home = true;
         return true;
       }},
      {"--mute", false,
       [](const std::string&, HostOptions* o, std::string*) {
         o->mute = true;
         return true;
       }},
      {"--volume", true,
       [](const std::string& v, HostOptions* o, std::string* e) {
         int64_t volume = 0;
         if (!ParseCount(v, 0, 100, &volume)) {
           *e = "--volume must be a whole number from 0 to 100, not " + Excerpt(v);
           return false;
         }
         // Lossless, as the range check has already held the value to 0 to 100.
         o->volume = static_cast<int32_t>(volume);
         // Tells an explicit --volume 100 from the untouched default of 100.
         o->volumeGiven = true;
         return true;
       }},
      {"--record", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::record, v, o);
       }},
      {"--replay", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::replay, v, o);
       }},
      {"--session", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::session, v, o);
       }},
      {"--race", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::race, v, o);
       }},
      {"--fresh", false,
       [](const std::string&, HostOptions* o, std::string*) {
         o->fresh = true;
         return true;
       }},
      {"--script", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::script, v, o);
       }},
      {"--until", true,
       [](const std::string& v, HostOptions* o, std::string* e) {
         int64_t tick = 0;
         // ParseCount takes no minus sign, so the -1 that stands for "not given" cannot come from
         // the command line, while 0 is a real tick.
         if (!ParseCount(v, 0, 1'000'000'000'000, &tick)) {
           *e = "--until must be a tick count (0 or more), not " + Excerpt(v);
           return false;
         }
         o->until = tick;
         return true;
       }},
      {"--frames", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::frames, v, o);
       }},
      {"--tones", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::tones, v, o);
       }},
      {"--final", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::final, v, o);
       }},
      {"--wav", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::wav, v, o);
       }},
      {"--gif", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::gif, v, o);
       }},
      {"--video", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::video, v, o);
       }},
      {"--link", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::link, v, o);
       }},
      {"--site", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::site, v, o);
       }},
      {"--verify", true,
       [](const std::string& v, HostOptions* o, std::string*) {
         return Store(&HostOptions::verify, v, o);
       }},
      {"--show-inputs", false,
       [](const std::string&, HostOptions* o, std::string*) {
         o->showInputs = true;
         return true;
       }},
      {"--scale", true,
       [](const std::string& v, HostOptions* o, std::string* e) {
         int64_t scale = 0;
         // The range starts at 1, which leaves the field's default of 0 free to mean the largest
         // scale that fits.
         if (!ParseCount(v, 1, 64, &scale)) {
           *e = "--scale must be a whole number from 1 to 64, not " + Excerpt(v);
           return false;
         }
         o->scale = static_cast<int32_t>(scale);
         return true;
       }},
      {"--no-focus-freeze", false,
       [](const std::string&, HostOptions* o, std::string*) {
         o->noFocusFreeze = true;
         return true;
       }},
      {"--cells", true,
       [](const std::string& v, HostOptions* o, std::string* e) {
         if (v != "braille" && v != "blocks") {
           *e = "--cells must be braille or blocks, not " + Excerpt(v);
           return false;
         }
         o->cells = v;
         return true;
       }},
      {"--help", false,
       [](const std::string&, HostOptions* o, std::string*) {
         // Only sets the flag: parsing goes on, so a bad option after --help still makes the whole
         // command line fail. --version and --keys work alike.
         o->help = true;
         return true;
       }},
      {"--version", false,
       [](const std::string&, HostOptions* o, std::string*) {
         o->version = true;
         return true;
       }},
      {"--keys", false,
       [](const std::string&, HostOptions* o, std::string*) {
         o->keys = true;
         return true;
       }},
  };
  return table;
}

bool AnyHeadlessOutput(const HostOptions& o) {
  return !o.script.empty() || o.until >= 0 || !o.frames.empty() || !o.tones.empty() ||
         !o.final.empty() || !o.wav.empty() || !o.gif.empty() || o.showInputs || !o.verify.empty();
}

}  // namespace

// Stops at the first error. Options before the bad one have already been stored, so after a false
// return *options is partly filled and should not be used as a valid set.
bool ParseOptions(int argc, char** argv, HostOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The only short form; it is rewritten here so that the table needs no second entry for it.
    if (arg == "-h") arg = "--help";
    // No positional arguments are accepted, and a bare "--" is refused as well instead of ending
    // the options.
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      *error = "unexpected argument " + Excerpt(arg) + " (see --help)";
      return false;
    }
    std::string name = arg;
    std::string value;
    // Needed beside `value`, since "--mute=" and "--mute" both leave the value empty but only the
    // first is an error.
    bool inlineValue = false;
    // Splits at the first '=' only, so --record=a=b stores "a=b".
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    const OptionEntry* entry = nullptr;
    // Runs through the whole table without stopping; each name is there once, so at most one entry
    // matches.
    for (const OptionEntry& s : OptionTable()) {
      if (name == s.name) entry = &s;
    }
    if (entry == nullptr) {
      *error = "unknown option " + Excerpt(name) + " (see --help)";
      return false;
    }
    if (entry->takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *error = name + " needs a value";
        return false;
      }
      // Takes the next argument whatever it looks like, so "--record --mute" records to a file
      // called --mute. The increment keeps the loop from reading it again as an option.
      value = argv[++i];
    } else if (!entry->takesValue && inlineValue) {
      *error = name + " takes no value";
      return false;
    }
    // Catches both "--wav=" and an empty argument after --wav. It also keeps a rule that later
    // code relies on: an empty string in HostOptions means the option was not given.
    if (entry->takesValue && value.empty()) {
      *error = name + " needs a value";
      return false;
    }
    if (!entry->apply(value, options, error)) return false;
  }
  // The combinations are tested after the loop, so the order on the command line does not matter:
  // --site may come before its --link.
  if (!options->site.empty() && options->link.empty()) {
    *error = "--site goes with --link";
    return false;
  }
  // A kept run brings its own input, so a second source of input is refused here, before any host
  // is chosen.
  if (!options->verify.empty() && (!options->script.empty() || !options->replay.empty())) {
    *error = "--verify replays its run alone: no --script or --replay with it";
    return false;
  }
  if (!options->script.empty() && !options->replay.empty()) {
    *error = "--script and --replay cannot be used together";
    return false;
  }
  return true;
}

// Expects the host that ChooseHost returned, not Auto: anything other than Headless is taken for
// an interactive host.
bool CheckOptionsForHost(const HostOptions& options, HostKind host, std::string* error) {
  if (host == HostKind::Headless) {
    if (!options.record.empty()) {
      *error = "--record works only in the window and terminal hosts";
      return false;
    }
    return true;
  }
  // Reached with headless-only output when the user named the window or the terminal, as in
  // "--host window --wav out.wav"; under auto, ChooseHost has already turned to headless for it.
  if (AnyHeadlessOutput(options)) {
    *error =
        "--script, --until, --frames, --tones, --final, --wav, --gif, --video, --show-inputs and "
        "--verify need --host headless";
    return false;
  }
  return true;
}

// A host named by the user wins even when the other options do not suit it; CheckOptionsForHost
// then reports the conflict.
HostKind ChooseHost(const HostOptions& options) {
  if (options.host != HostKind::Auto) return options.host;
  // Comes before the display is looked for, so "--wav out.wav" on a desktop opens no window.
  if (AnyHeadlessOutput(options)) return HostKind::Headless;
#ifdef LEAPWICK_WINDOW_HOST
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display; either of the two is enough.
  if ((x != nullptr && x[0] != '\0') || (wayland != nullptr && wayland[0] != '\0'))
    return HostKind::Window;
#endif
  // Also the answer on a desktop when the window host was not built in.
  return HostKind::Terminal;
}

std::string DefaultDataDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // One test covers three cases: an empty or a relative path does not start with '/', and falls
  // through to HOME just as an unset variable does. With /data the result is /data/leapwick.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/leapwick";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/leapwick";
  // With neither variable usable there is no directory; callers must test for the empty string
  // before they build a path on it.
  return {};
}

std::string DataDirFor(const HostOptions& options, HostKind host) {
  // Comes before the headless case, so that --data-dir makes even that host keep its data on disk.
  if (!options.dataDir.empty()) return options.dataDir;
  if (host == HostKind::Headless) return {};
  return DefaultDataDir();
}

std::string SessionPathFor(const HostOptions& options, HostKind host) {
  // An explicit file wins over all the rules below, for the headless host and for a replay or
  // recording too.
  if (!options.session.empty()) return options.session;
  // A replay and a recording start from a powered-off handheld, as scripts count from one.
  if (host == HostKind::Headless || !options.replay.empty() || !options.record.empty()) return {};
  const std::string dir = DataDirFor(options, host);
  // Without this test the path would become /session.lws, in the root directory.
  if (dir.empty()) return {};
  // Each display is a handheld of its own, asleep in a file of its own.
  return dir +
         (options.device == device::DeviceType::Small ? "/session-small.lws" : "/session.lws");
}

// Written by hand, apart from OptionTable: an option added, renamed or given a new default has to
// be changed here as well. The raw string starts right after the parenthesis, so there is no blank
// first line, and it ends with a newline. The text must not contain a closing parenthesis followed
// by a double quote, which would end the literal early.
std::string HelpText() {
  return R"(Usage: leapwick [OPTION]...
Leapwick, a 1-bit platform game, on a virtual thumb-wheel handheld.

Hosts:
  --host window|terminal|headless|auto
                      where to play; auto (the default) picks the window when a display
                      is there and the build has SDL2, otherwise the terminal
Every host:
  --device large|small  the 160 x 160 (default) or the 132 x 65 handheld
  --data-dir DIR      where the handheld's settings, session and slots are kept
                      (default $XDG_DATA_HOME/leapwick or ~/.local/share/leapwick;
                      the headless host keeps them in memory unless this is given)
  --home              start on the home screen instead of opening the game
  --mute              no sound
  --volume N          the sound's volume, 0 (silent) to 100 (full, the default);
                      window, terminal: for this run, over the one Ctrl+Up/Down keep;
                      headless: the WAV's
  --record FILE       write what you do as an input script (window, terminal)
  --replay FILE       play an input script, then hand control to you (window, terminal)
  --keys              print the keys in force (the defaults and the key file) in the
                      key file's format
  --session FILE      wake the handheld from FILE when it exists, and store it there when
                      the run ends (window and terminal: DIR/session.lws by default, and
                      DIR/session-small.lws for the small one, so the next start goes on
                      where you quit)
  --fresh             start a powered-off handheld, not the stored session (it is
                      replaced when you quit)
  --race FILE         race a run beside yours, from the moment you start a game: a
                      recording or script, `best` (your fastest whole game, kept in
                      DIR/runs/best.txt), or a route that ships with the game: `fastest`
                      (the whole game), `fastest-1-1`, `fastest-1-2`, `fastest-1-3`;
                      the headless host's pictures are then the two screens side by side
  --link RUN          print the address of a kept run on the page (--site URL: the
                      page's address; default the project's): the page races it
  --help, --version
Window:
  --scale N           integer zoom (default: the largest that fits)
  --no-focus-freeze   keep running when the window loses the focus
Terminal:
  --cells braille|blocks  draw with braille cells (default) or block characters
Headless (virtual clock, no window, no sound device):
  --script FILE       input script to run (a file or a pipe; at most 64 MiB, a line at
                      most 4096 bytes; --replay reads the same format)
  --until TICK        run until this tick (10 ms each; default 100 after the last event)
  --frames DIR        where the script's shot pictures go (default: the current directory)
  --tones FILE        the speaker log, one tone a line: START_MS FREQUENCY_HZ LENGTH_MS
  --final FILE        the display when the run ends
  --wav FILE          the speaker as a 16-bit mono WAV
  --gif FILE          the display as an animated GIF (--scale N: each pixel N x N)
  --video FILE        the run as a video with its sound: Matroska, lossless FFV1 pictures
                      (--scale N as for --gif) and FLAC, exact to the 10 ms tick
  --show-inputs       the inputs of the last two seconds drawn in a strip under the
                      picture in the --gif and the shots in --frames
  --verify RUN        replay a kept run and check what it claims: its identity, time,
                      splits, finish and checksum; prints them with its assists; status 0
                      when every claim holds, 3 to 8 naming the first that fails
  Pictures are binary PBM; a name ending in .png gives a PNG.
  Script lines: TICK down|up|click|home, TICK key NAME, TICK shot NAME, TICK save SLOT,
  TICK load SLOT, TICK rewind MS (SLOT: letters, digits, - and _; without --data-dir the
  slots live in memory for the run, with it they are DIR/slot-SLOT.lws).

Keys (the defaults; $XDG_CONFIG_HOME/leapwick/keys.conf or ~/.config/leapwick/keys.conf
changes them, --keys prints them; F1 shows them in the window and the terminal):
  Right, Down, wheel down   roll the thumb wheel down (next)
  Left, Up, wheel up        roll the thumb wheel up (previous)
  Enter, left button        click the thumb wheel
  Space, letters, digits, Escape, Backspace   the handheld's keys
  F10 (window), Ctrl-O (terminal)             the Home key
  F1 (window, terminal)     show the controls until any key
  F11, Alt+Enter (window)   full screen on and off
  F12 (window)              save a screenshot (PNG) in the data directory
  Shift+F12 (window)        record a video with its sound (MKV) until pressed again
  Ctrl-Up, Ctrl-Down        sound louder, softer
  Ctrl-Q                    quit; Ctrl-C quits the terminal too, Ctrl-Z suspends it until fg
  F5 / F9                   save the state in the slot / load it (F6, F7 choose the slot)
  Tab held (window), Ctrl-R (terminal)   rewind, about a second a step
  F2                        frame advance on and off: the clock stands
  F3                        play one game tick (100 ms) and stand
  F4                        slow motion: 1/2, 1/4 of real time, then real time
  F8 held                   fast forward, 4x (terminal: on and off, without key releases)
  Ctrl-I (window), Ctrl-T (terminal)     the input display on and off
  Game controller (window)  d-pad or left stick roll, the south button clicks,
                            Start is P, Back is Escape, the left shoulder plays
                            one game tick, the right one fast forwards while held
The window keeps its size, place and full screen in settings.conf beside keys.conf.
A held roll key repeats about every 50 ms.
)";
}

// Two lines joined by one newline and, unlike the help text, with none at the end. A build that
// does not define LEAPWICK_VERSION prints "leapwick unknown" on the first.
std::string VersionText() {
  // The second line is what sessions and runs name: a run from another game or platform may not
  // replay as it was.
  const BuildIdentity identity = CurrentIdentity();
  return std::string("leapwick ") + LEAPWICK_VERSION + "\ngame " + identity.game + ", platform " +
         std::to_string(identity.platform);
}
