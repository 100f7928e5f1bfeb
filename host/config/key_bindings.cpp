// The key table: its defaults, the names of the keys each place knows, and the key file.
#include "host/config/key_bindings.h"

#include <sstream>

#include "host/common/excerpt.h"
#include "host/config/config_text.h"
#include "host/config/host_settings.h"
#include "host/config/key_names.h"

namespace {

using device::InputKind;

// Keeps the table that ties keys in three places (window, controller, terminal) to handheld inputs
// or host commands. LoadKeyBindings starts from the built-in defaults and lays the key file over
// them: Merge splits each line, CanonicalKey and ParseAction turn its halves into a key and an
// action, and Bind stores the pair. Keys are compared as exact strings once stored, so the one
// canonical spelling that CanonicalKey gives is what holds the table together. Format writes the
// table in the syntax Merge reads, and Describe groups it by action for display.
struct CommandInfo {
  HostCommand command;
  // The word the key file uses for the command; ParseAction matches it exactly, case included.
  const char* name;
  // The description shown to people, by Describe and in the header that Format writes.
  const char* what;
};

// Built from the one command list, so a command added there is at once parsed, named, described
// and listed by Format, with no second table to keep in step.
constexpr CommandInfo kCommands[] = {
#define LEAPWICK_COMMAND_INFO(id, name, what) {HostCommand::id, name, what},
    LEAPWICK_HOST_COMMANDS(LEAPWICK_COMMAND_INFO)
#undef LEAPWICK_COMMAND_INFO
};

struct DefaultBinding {
  KeyPlace place;
  // Must already be in CanonicalKey's spelling ("Ctrl+Q", not "ctrl+q"): Defaults copies it
  // unchecked, and a key spelt otherwise would not be found or replaced by a line in the file.
  const char* key;
  KeyAction action;
};

// Serves the inputs that carry no character, Click and Home included. InputKind::Key needs its
// character, so those rows call KeyAction::Input directly.
KeyAction Roll(InputKind kind) {
  return KeyAction::Input(kind);
}
KeyAction Do(HostCommand command) {
  return KeyAction::Command(command);
}

// The order of the rows matters: Format prints the keys of a place in this order, and Describe
// lists its actions in the order of their first key here.
const std::vector<DefaultBinding>& DefaultTable() {
  using enum KeyPlace;
  static const std::vector<DefaultBinding> table = {
      {Window, "Right", Roll(InputKind::RollDown)},
      {Window, "Down", Roll(InputKind::RollDown)},
      {Window, "Wheel Down", Roll(InputKind::RollDown)},
      {Window, "Left", Roll(InputKind::RollUp)},
      {Window, "Up", Roll(InputKind::RollUp)},
      {Window, "Wheel Up", Roll(InputKind::RollUp)},
      {Window, "Return", Roll(InputKind::Click)},
      {Window, "Keypad Enter", Roll(InputKind::Click)},
      {Window, "Left Button", Roll(InputKind::Click)},
      {Window, "Escape", KeyAction::Input(InputKind::Key, kHandheldEscape)},
      {Window, "Backspace", KeyAction::Input(InputKind::Key, kHandheldBackspace)},
      {Window, "F10", Roll(InputKind::Home)},
      {Window, "F1", Do(HostCommand::Controls)},
      {Window, "F11", Do(HostCommand::Fullscreen)},
      {Window, "Alt+Return", Do(HostCommand::Fullscreen)},
      {Window, "Alt+Keypad Enter", Do(HostCommand::Fullscreen)},
      {Window, "F12", Do(HostCommand::Screenshot)},
      {Window, "Shift+F12", Do(HostCommand::Video)},
      {Window, "Ctrl+Up", Do(HostCommand::VolumeUp)},
      {Window, "Ctrl+Down", Do(HostCommand::VolumeDown)},
      {Window, "Ctrl+Q", Do(HostCommand::Quit)},
      {Window, "F5", Do(HostCommand::SaveState)},
      {Window, "F9", Do(HostCommand::LoadState)},
      {Window, "F6", Do(HostCommand::PreviousSlot)},
      {Window, "F7", Do(HostCommand::NextSlot)},
      {Window, "Tab", Do(HostCommand::Rewind)},
      {Window, "F2", Do(HostCommand::FrameAdvance)},
      {Window, "F3", Do(HostCommand::NextFrame)},
      {Window, "F4", Do(HostCommand::Slower)},
      {Window, "F8", Do(HostCommand::FastForward)},
      {Window, "Ctrl+I", Do(HostCommand::ShowInputs)},

      {Controller, "dpright", Roll(InputKind::RollDown)},
      {Controller, "dpdown", Roll(InputKind::RollDown)},
      {Controller, "stickright", Roll(InputKind::RollDown)},
      {Controller, "dpleft", Roll(InputKind::RollUp)},
      {Controller, "dpup", Roll(InputKind::RollUp)},
      {Controller, "stickleft", Roll(InputKind::RollUp)},
      {Controller, "a", Roll(InputKind::Click)},
      {Controller, "start", KeyAction::Input(InputKind::Key, 'P')},
      {Controller, "back", KeyAction::Input(InputKind::Key, kHandheldEscape)},
      {Controller, "leftshoulder", Do(HostCommand::NextFrame)},
      {Controller, "rightshoulder", Do(HostCommand::FastForward)},

      {Terminal, "Right", Roll(InputKind::RollDown)},
      {Terminal, "Down", Roll(InputKind::RollDown)},
      {Terminal, "Wheel Down", Roll(InputKind::RollDown)},
      {Terminal, "Left", Roll(InputKind::RollUp)},
      {Terminal, "Up", Roll(InputKind::RollUp)},
      {Terminal, "Wheel Up", Roll(InputKind::RollUp)},
      {Terminal, "Return", Roll(InputKind::Click)},
      {Terminal, "Left Button", Roll(InputKind::Click)},
      {Terminal, "Escape", KeyAction::Input(InputKind::Key, kHandheldEscape)},
      {Terminal, "Backspace", KeyAction::Input(InputKind::Key, kHandheldBackspace)},
      {Terminal, "Ctrl+O", Roll(InputKind::Home)},
      {Terminal, "F1", Do(HostCommand::Controls)},
      {Terminal, "Ctrl+Up", Do(HostCommand::VolumeUp)},
      {Terminal, "Ctrl+Down", Do(HostCommand::VolumeDown)},
      {Terminal, "Ctrl+Q", Do(HostCommand::Quit)},
      {Terminal, "Ctrl+Z", Do(HostCommand::Suspend)},
      {Terminal, "F5", Do(HostCommand::SaveState)},
      {Terminal, "Ctrl+S", Do(HostCommand::SaveState)},
      {Terminal, "F9", Do(HostCommand::LoadState)},
      {Terminal, "Ctrl+L", Do(HostCommand::LoadState)},
      {Terminal, "F6", Do(HostCommand::PreviousSlot)},
      {Terminal, "F7", Do(HostCommand::NextSlot)},
      {Terminal, "Ctrl+N", Do(HostCommand::NextSlot)},
      {Terminal, "Ctrl+R", Do(HostCommand::Rewind)},
      {Terminal, "F2", Do(HostCommand::FrameAdvance)},
      {Terminal, "F3", Do(HostCommand::NextFrame)},
      {Terminal, "F4", Do(HostCommand::Slower)},
      {Terminal, "F8", Do(HostCommand::FastForward)},
      {Terminal, "Ctrl+T", Do(HostCommand::ShowInputs)},
  };
  return table;
}

// The same words are the section headers: Format writes them and Merge matches them, so changing
// one changes the file format.
const char* PlaceName(KeyPlace place) {
  switch (place) {
    case KeyPlace::Window:
      return "window";
    case KeyPlace::Controller:
      return "controller";
    case KeyPlace::Terminal:
      return "terminal";
  }
  // Reached only by a value outside the enum.
  return "";
}

// Folds ASCII letters only and ignores the locale, so the same key file reads alike everywhere.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Lengths are compared first, so a prefix does not count as a match: "F1" is not "F10".
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// The spelling here is the canonical one: CanonicalBase ignores case when it looks a name up but
// returns the entry as written. The lists are static, built on first use, so the references
// returned stay valid.
const std::vector<std::string>& NamedKeys(KeyPlace place) {
  static const std::vector<std::string> window = [] {
    std::vector<std::string> names = {
        "Return",       "Escape",     "Backspace",   "Tab",           "Space",       "Delete",
        "Insert",       "Home",       "End",         "PageUp",        "PageDown",    "Right",
        "Left",         "Down",       "Up",          "Pause",         "PrintScreen", "Menu",
        "Keypad Enter", "Keypad +",   "Keypad -",    "Keypad *",      "Keypad /",    "Keypad .",
        "Wheel Up",     "Wheel Down", "Left Button", "Middle Button", "Right Button"};
    for (int i = 1; i <= 24; ++i) names.push_back("F" + std::to_string(i));
    for (int i = 0; i <= 9; ++i) names.push_back("Keypad " + std::to_string(i));
    return names;
  }();
  static const std::vector<std::string> terminal = [] {
    std::vector<std::string> names = {"Return",   "Escape",     "Backspace",  "Tab",  "Space",
                                      "Delete",   "Insert",     "Home",       "End",  "PageUp",
                                      "PageDown", "Right",      "Left",       "Down", "Up",
                                      "Wheel Up", "Wheel Down", "Left Button"};
    // Stops at F12 where the window's list goes to F24, so "F13" is a known key in [window] and an
    // unknown one in [terminal].
    for (int i = 1; i <= 12; ++i) names.push_back("F" + std::to_string(i));
    return names;
  }();
  static const std::vector<std::string> controller = {"a",
                                                      "b",
                                                      "x",
                                                      "y",
                                                      "back",
                                                      "guide",
                                                      "start",
                                                      "leftstick",
                                                      "rightstick",
                                                      "leftshoulder",
                                                      "rightshoulder",
                                                      "dpup",
                                                      "dpdown",
                                                      "dpleft",
                                                      "dpright",
                                                      "stickleft",
                                                      "stickright",
                                                      "stickup",
                                                      "stickdown"};
  switch (place) {
    case KeyPlace::Window:
      return window;
    case KeyPlace::Terminal:
      return terminal;
    case KeyPlace::Controller:
      break;
  }
  return controller;
}

namespace {

// The part after the modifiers: a named key or a single character.
std::string CanonicalBase(KeyPlace place, std::string_view name, bool* isCharacter) {
  *isCharacter = false;
  // Named keys come before single characters. For a controller this is the only way in: "A" finds
  // the button "a", while "q" is in no list and is refused below.
  for (const std::string& known : NamedKeys(place)) {
    if (SameLetters(known, name)) return known;
  }
  if (place == KeyPlace::Controller || name.size() != 1) return {};
  const char c = name[0];
  // Leaves the visible ASCII characters, '!' to '~'. The space has to be written as "Space", and a
  // byte above 127 fails one of the two tests whether char is signed or not.
  if (c <= ' ' || c > '~') return {};
  *isCharacter = true;
  // A window key is a key, whatever the case it types; a terminal character is what it types.
  if (place == KeyPlace::Window && c >= 'a' && c <= 'z') return std::string(1, char(c - 32));
  // The case is kept for a terminal, so "a" and "A" are two keys there and can have different
  // actions.
  return std::string(name);
}

// The wording for people, as against ActionName, which gives the word for the file. The two
// switches go through the same cases, so a new input kind needs an entry in both.
std::string KeyWhat(const KeyAction& action) {
  switch (action.type) {
    case KeyActionType::None:
      return "nothing";
    case KeyActionType::Command:
      for (const CommandInfo& info : kCommands) {
        if (info.command == action.command) return info.what;
      }
      return {};
    case KeyActionType::Input:
      break;
  }
  switch (action.input) {
    case InputKind::RollDown:
      return "roll down (forward)";
    case InputKind::RollUp:
      return "roll up (back)";
    case InputKind::Click:
      return "click (leap, choose)";
    case InputKind::Home:
      return "the Home key";
    case InputKind::Key:
      break;
  }
  if (action.character == kHandheldEscape) return "the handheld's Escape";
  if (action.character == kHandheldBackspace) return "the handheld's Backspace";
  if (action.character == kHandheldSpace) return "the handheld's space";
  // Other characters are appended as a single byte: 'P' gives "the handheld's P".
  return std::string("the handheld's ") + char(action.character);
}

}  // namespace

// The character is dropped for every kind but Key, so two clicks compare equal whatever was passed
// with them; operator== compares the character for all inputs and relies on this.
KeyAction KeyAction::Input(device::InputKind kind, int32_t character) {
  KeyAction action;
  action.type = KeyActionType::Input;
  action.input = kind;
  action.character = kind == device::InputKind::Key ? character : 0;
  return action;
}

KeyAction KeyAction::Command(HostCommand command) {
  KeyAction action;
  action.type = KeyActionType::Command;
  action.command = command;
  return action;
}

bool KeyAction::IsRoll() const {
  return type == KeyActionType::Input &&
         (input == device::InputKind::RollDown || input == device::InputKind::RollUp);
}

// Compares only the fields that the type uses. Two None actions are equal whatever else they hold,
// and a command is never equal to an input.
bool KeyAction::operator==(const KeyAction& other) const {
  if (type != other.type) return false;
  if (type == KeyActionType::Command) return command == other.command;
  if (type == KeyActionType::Input) return input == other.input && character == other.character;
  return true;
}

// Gives the one spelling under which a key is stored, or an empty string if the place has no such
// key. Callers use the empty result as the test for an unknown key. For a window, "shift+ctrl+f5"
// becomes "Ctrl+Shift+F5".
std::string CanonicalKey(KeyPlace place, std::string_view name) {
  name = TrimConfigText(name);
  // Modifiers first, each at most once, written back in one order: Ctrl, Alt, Shift.
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  // Each pass takes one modifier off the front, in whatever order they come. A flag can be set
  // only once, so the loop ends after three successes at most.
  for (;;) {
    auto take = [&name](std::string_view prefix, bool* flag) {
      // Something must be left after the prefix, so "Ctrl++" is Ctrl with "+", while a bare
      // "Ctrl+" stays whole and is then unknown. A repeated modifier is not taken either:
      // "Ctrl+Ctrl+A" leaves "Ctrl+A" as the base, which no list holds.
      if (name.size() <= prefix.size() || !SameLetters(name.substr(0, prefix.size()), prefix) ||
          *flag)
        return false;
      *flag = true;
      name.remove_prefix(prefix.size());
      return true;
    };
    // Controller buttons take no modifiers; a prefix stays in the name and makes it unknown.
    if (place == KeyPlace::Controller) break;
    if (!take("ctrl+", &ctrl) && !take("alt+", &alt) && !take("shift+", &shift)) break;
  }
  bool isCharacter = false;
  const std::string base = CanonicalBase(place, name, &isCharacter);
  if (base.empty()) return {};
  if (place == KeyPlace::Terminal && (ctrl || alt || shift)) {
    // A terminal sends Ctrl with a letter as a control byte (and never Alt or Shift with it);
    // the rest of its modifiers come only with the named keys.
    if (isCharacter) {
      // Only Ctrl by itself can go with a character here. Shift needs no modifier, since the
      // character typed already shows it: "A" rather than "Shift+a".
      if (alt || shift || !ctrl) return {};
      const char c = Lower(base[0]);
      // Ctrl+C always quits; Ctrl+H, I, J and M are Backspace, Tab and Return.
      if (c < 'a' || c > 'z' || c == 'c' || c == 'h' || c == 'i' || c == 'j' || c == 'm') return {};
      // Written as a capital whatever the file had, so "Ctrl+q" and "ctrl+Q" are one key,
      // "Ctrl+Q", as the default table spells it.
      return std::string("Ctrl+") + char(c - 32);
    }
    // In a terminal the wheel and the button are accepted only without modifiers; other named keys
    // keep theirs, as in "Ctrl+Up".
    if (base.rfind("Wheel", 0) == 0 || base == "Left Button") return {};
  }
  if (place == KeyPlace::Terminal && base == " ") return {};
  std::string canonical;
  if (ctrl) canonical += "Ctrl+";
  if (alt) canonical += "Alt+";
  if (shift) canonical += "Shift+";
  return canonical + base;
}

// The inverse of ParseAction: what this returns goes into the file through Format and must read
// back as the same action. A new action word has to be added to both.
std::string ActionName(const KeyAction& action) {
  switch (action.type) {
    case KeyActionType::None:
      return "none";
    case KeyActionType::Command:
      for (const CommandInfo& info : kCommands) {
        if (info.command == action.command) return info.name;
      }
      return {};
    case KeyActionType::Input:
      break;
  }
  switch (action.input) {
    case InputKind::RollDown:
      return "roll-down";
    case InputKind::RollUp:
      return "roll-up";
    case InputKind::Click:
      return "click";
    case InputKind::Home:
      return "home";
    case InputKind::Key:
      break;
  }
  return "key " + HandheldKeyName(action.character);
}

// Matches action words exactly, unlike key names, so "Click" is not an action. *action is written
// only on success; on false it keeps what it held.
bool ParseAction(std::string_view text, KeyAction* action) {
  text = TrimConfigText(text);
  if (text == "none") {
    *action = KeyAction();
    return true;
  }
  const struct {
    const char* name;
    InputKind kind;
  } inputs[] = {{"roll-down", InputKind::RollDown},
                {"roll-up", InputKind::RollUp},
                {"click", InputKind::Click},
                {"home", InputKind::Home}};
  for (const auto& input : inputs) {
    if (text == input.name) {
      *action = KeyAction::Input(input.kind);
      return true;
    }
  }
  for (const CommandInfo& info : kCommands) {
    if (text == info.name) {
      *action = KeyAction::Command(info.command);
      return true;
    }
  }
  // The text was trimmed above, so "key" with nothing after it has no trailing space left and
  // fails here. Further spaces before the name are trimmed off: "key   esc" reads as "key esc".
  if (text.rfind("key ", 0) == 0) {
    int32_t character = 0;
    if (!ParseHandheldKey(TrimConfigText(text.substr(4)), &character)) return false;
    *action = KeyAction::Input(InputKind::Key, character);
    return true;
  }
  return false;
}

KeyBindings KeyBindings::Defaults() {
  KeyBindings bindings;
  for (const DefaultBinding& entry : DefaultTable())
    bindings.bindings_.push_back({entry.place, entry.key, entry.action});
  return bindings;
}

// Keeps one entry for each place and key: an existing one gets the new action and holds its
// position, which keeps Format's order steady. The key must be canonical already, as it is
// compared byte for byte.
void KeyBindings::Bind(KeyPlace place, const std::string& key, const KeyAction& action) {
  for (KeyBinding& binding : bindings_) {
    if (binding.place == place && binding.key == key) {
      binding.action = action;
      return;
    }
  }
  // After the last key of its place, so that the table reads as the file's sections do.
  auto at = bindings_.end();
  // Finds the slot behind the last entry of this place. A place with no entries yet keeps end(),
  // and its first key goes to the back of the table.
  for (auto it = bindings_.begin(); it != bindings_.end(); ++it) {
    if (it->place == place) at = it + 1;
  }
  bindings_.insert(at, {place, key, action});
}

// Expects the spelling CanonicalKey gives. A null result means that the key has no binding, which
// differs from a binding to None, where the key is meant to do nothing. The pointer goes into the
// vector, so a later Bind or Merge that adds a key can invalidate it.
const KeyAction* KeyBindings::Find(KeyPlace place, std::string_view key) const {
  for (const KeyBinding& binding : bindings_) {
    if (binding.place == place && binding.key == key) return &binding.action;
  }
  return nullptr;
}

// Changes only the keys the text names and leaves the rest of the table as it was. A bad line
// costs a warning and nothing else; the lines after it are still read. warnings must not be null.
void KeyBindings::Merge(std::string_view text, const std::string& fileName,
                        std::vector<std::string>* warnings) {
  const std::string file = PrintableText(fileName);
  struct Seen {
    KeyPlace place;
    std::string key;
    int32_t line;
  };
  // Holds the keys bound by this text, apart from bindings_: replacing a default is the normal
  // case, and only a second line for the same key is a mistake. It lives across sections, so a key
  // repeated under a second [window] header is still caught.
  std::vector<Seen> seen;
  // The list may already hold warnings from elsewhere; this marks where the ones from this file
  // begin.
  const size_t firstWarning = warnings->size();
  // Stays false until a known header is read. It is needed because place starts as Window, and a
  // line above the first header would otherwise be bound there.
  bool inPlace = false;
  bool skipping = false;  // under a section that is not known: said once, at its header
  KeyPlace place = KeyPlace::Window;
  ForEachConfigLine(text, [&](int32_t number, std::string_view line) {
    auto warn = [&](const std::string& what) {
      warnings->push_back(file + ":" + std::to_string(number) + ": " + what);
    };
    // Reading the first and last characters needs a line that is not empty.
    if (line[0] == '[' && line.back() == ']') {
      const std::string_view name = TrimConfigText(line.substr(1, line.size() - 2));
      // Assumed unknown until a name matches, so a known header after an unknown one also ends the
      // skipping.
      skipping = true;
      for (KeyPlace known : {KeyPlace::Window, KeyPlace::Controller, KeyPlace::Terminal}) {
        if (SameLetters(name, PlaceName(known))) {
          place = known;
          skipping = false;
          inPlace = true;
        }
      }
      if (skipping)
        warn("unknown section " + Excerpt(name) +
             " (window, controller or terminal); its lines are skipped");
      return;
    }
    if (skipping) return;
    // A key may be "=" or end in one (Ctrl+=), and "key =" is an action, so the separator is
    // the first "=" that leaves a known key before it and an action after it; without one,
    // the first "=" after the key's first byte says what is wrong.
    size_t equals = line.find('=', 1);
    if (equals == std::string_view::npos) {
      warn("not KEY = ACTION: " + Excerpt(line));
      return;
    }
    if (!inPlace) {
      warn("a binding before any [window], [controller] or [terminal] line");
      return;
    }
    KeyAction action;
    // Tries each "=" in turn. For "Ctrl+= = click" in [window], the one at index 5 leaves "Ctrl+",
    // which is no key; the one at index 7 leaves "Ctrl+=" and "click", and is taken. If none fits,
    // equals keeps the first one and the checks below name the faulty half.
    for (size_t at = equals; at != std::string_view::npos; at = line.find('=', at + 1)) {
      if (!CanonicalKey(place, line.substr(0, at)).empty() &&
          ParseAction(line.substr(at + 1), &action)) {
        equals = at;
        break;
      }
    }
    const std::string_view keyText = TrimConfigText(line.substr(0, equals));
    const std::string_view actionText = TrimConfigText(line.substr(equals + 1));
    const std::string key = CanonicalKey(place, keyText);
    // The key is checked before the action, so a line with both wrong gets one warning, about the
    // key.
    if (key.empty()) {
      warn("unknown " + std::string(PlaceName(place)) + " key " + Excerpt(keyText) +
           "; the default stays");
      return;
    }
    if (!ParseAction(actionText, &action)) {
      warn("unknown action " + Excerpt(actionText) +
           " (roll-down, roll-up, click, home, key NAME, none or a command such as quit); the "
           "default stays");
      return;
    }
    bool duplicate = false;
    // Compares canonical keys, so "ctrl+q" after "Ctrl+Q" counts as the same key. The first line
    // wins, and the warning gives its number.
    for (const Seen& earlier : seen) {
      if (earlier.place == place && earlier.key == key) {
        warn(key + " is bound on line " + std::to_string(earlier.line) +
             " already; this line is ignored");
        duplicate = true;
        break;
      }
    }
    if (duplicate) return;
    // Recorded only once both halves are good, so a line with a bad action does not stop a later,
    // correct line for the same key.
    seen.push_back({place, key, number});
    Bind(place, key, action);
  });
  LimitBadLines(file, firstWarning, warnings);
}

// The output can be saved as the key file and merged again to give the same bindings. The help is
// written as "#" lines, and the sections follow the order window, controller, terminal.
std::string KeyBindings::Format() const {
  std::ostringstream out;
  out << "# Leapwick's keys: the defaults and the key file together, in the key file's format.\n"
         "# Save as $XDG_CONFIG_HOME/leapwick/keys.conf (~/.config/leapwick/keys.conf) and edit.\n"
         "# KEY = ACTION, one a line, under the place it is for. A line binds its key (a key\n"
         "# the file does not name keeps its default); a printable key without a line types\n"
         "# itself on the handheld. Actions:\n"
         "#   roll-down, roll-up, click, home   the thumb wheel and the Home key\n"
         "#   key esc, bksp, space or C         a key of the handheld (C: one character)\n"
         "#   none                              the key does nothing\n";
  for (const CommandInfo& info : kCommands) {
    std::string name = info.name;
    // Pads the name with spaces to 34 characters so that the descriptions line up in a column; a
    // longer name would be cut at 34.
    name.resize(34, ' ');
    out << "#   " << name << info.what << "\n";
  }
  out << "# [window]: SDL's key names (Return, Space, F1, A, Keypad +, ...) with Ctrl+, Alt+,\n"
         "# Shift+, and Wheel Up, Wheel Down, Left Button, Middle Button, Right Button.\n"
         "# [controller]: SDL's button names (a, b, x, y, back, start, dpup, leftshoulder, ...)\n"
         "# and stickleft, stickright, stickup, stickdown for the left stick.\n"
         "# [terminal]: what a terminal sends: the named keys, F1 to F12, Ctrl+ a letter (Ctrl+C\n"
         "# always quits), the wheel and the left button, and printable characters as typed.\n";
  for (KeyPlace place : {KeyPlace::Window, KeyPlace::Controller, KeyPlace::Terminal}) {
    out << "\n[" << PlaceName(place) << "]\n";
    // Keys bound to none are written too. Without their line, a file made from this output would
    // bring their defaults back.
    for (const KeyBinding& binding : bindings_) {
      if (binding.place == place) out << binding.key << " = " << ActionName(binding.action) << "\n";
    }
  }
  return out.str();
}

// Gives one line for each action, with its keys in table order: the default window table starts
// with "Right, Down, Wheel Down: roll down (forward)". Keys that do nothing are left out.
std::vector<std::string> KeyBindings::Describe(KeyPlace place) const {
  struct Group {
    KeyAction action;
    std::string keys;
  };
  std::vector<Group> groups;
  for (const KeyBinding& binding : bindings_) {
    if (binding.place != place || binding.action.type == KeyActionType::None) continue;
    // Points into groups, which is only sound until the next push_back; that is why it is looked
    // up again for each binding and taken from back() after an insertion.
    Group* group = nullptr;
    for (Group& g : groups) {
      if (g.action == binding.action) group = &g;
    }
    if (group == nullptr) {
      groups.push_back({binding.action, {}});
      group = &groups.back();
    } else {
      // The comma goes in only when the group already has a key, so a line never starts with one.
      group->keys += ", ";
    }
    group->keys += binding.key;
  }
  std::vector<std::string> lines;
  for (const Group& group : groups) lines.push_back(group.keys + ": " + KeyWhat(group.action));
  return lines;
}

// Gives a usable table in every case: without a config directory, or when the file gives no text
// to merge, the defaults are returned as they are.
KeyBindings LoadKeyBindings(std::vector<std::string>* warnings) {
  KeyBindings bindings = KeyBindings::Defaults();
  const std::string directory = ConfigDir();
  // Must come before the path is built, as an empty directory would turn it into "/keys.conf" at
  // the root of the file system.
  if (directory.empty()) return bindings;
  const std::string path = directory + "/keys.conf";
  std::string text;
  if (ReadConfigFile(path, "the default keys stay", &text, warnings))
    bindings.Merge(text, path, warnings);
  return bindings;
}
