// The input-script parser and writer.
#include "host/script/script.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "host/common/excerpt.h"
#include "host/config/key_names.h"

namespace {

// Limits that keep a script's expansion and its times within reason.
constexpr int64_t kMaxTick = 1'000'000'000'000;
// Also keeps the arithmetic of a repeat in range: a million steps of kMaxTick ticks come to about
// 1e18, which an int64_t holds.
constexpr int64_t kMaxRepeat = 1'000'000;
constexpr size_t kMaxEvents = 1'000'000;  // an hour with an event every tick is 360 000

// Digits only, without sign or spaces, from 0 up to and including `limit`. *value stays as it was
// on failure.
bool ParseNumber(const std::string& text, int64_t limit, int64_t* value) {
  // kMaxTick itself has 13 digits, and no 13-digit number can overflow the loop. Leading zeros
  // count towards the 13.
  if (text.empty() || text.size() > 13) return false;
  int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result > limit) return false;
  *value = result;
  return true;
}

// Splits a line into words at the C locale's white space, as a stream reads words (without one:
// the page links no iostreams); a word starting with '#' begins a comment, except the word right
// after "key", so that "key #" names the '#' key.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  for (size_t at = 0; at < line.size();) {
    if (space(line[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < line.size() && !space(line[end])) ++end;
    const std::string word = line.substr(at, end - at);
    at = end;
    // Two words are already read, the tick and "key", so this one is the key's name. "5 key #"
    // gives three words; in "5 key #a" the last word begins a comment and the key is left without
    // a name.
    bool keyName = words.size() == 2 && words[1] == "key";
    // Only a word's first character counts: "a#b" stays one word, and a break here drops the rest
    // of the line.
    if (word[0] == '#' && !(keyName && word == "#")) break;
    words.push_back(word);
  }
  return words;
}

// Guards names that become file names: with no slash allowed and "." and ".." refused, a name
// cannot lead to another directory. An empty name would pass, but Words never yields an empty
// word.
bool PlainName(const std::string& name) {
  if (name == "." || name == "..") return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Relies on the sort at the end of ParseScript, since a repeat may outlast the lines after it: "0
// down repeat 5 every 10" followed by "3 up" gives 40. An empty script gives 0, the same as one
// whose events are all at tick 0.
int64_t Script::LastTick() const {
  return events.empty() ? 0 : events.back().tick;
}

// Means something only for the five kinds that are handheld inputs. For the others it returns an
// InputEvent as constructed, so callers must handle those first, as AddEvent does.
device::InputEvent Script::ToInput(const ScriptEvent& event) {
  device::InputEvent input;
  switch (event.kind) {
    case ScriptEventKind::Down:
      input.kind = device::InputKind::RollDown;
      break;
    case ScriptEventKind::Up:
      input.kind = device::InputKind::RollUp;
      break;
    case ScriptEventKind::Click:
      input.kind = device::InputKind::Click;
      break;
    case ScriptEventKind::Key:
      input.kind = device::InputKind::Key;
      input.character = event.character;
      break;
    case ScriptEventKind::Home:
      input.kind = device::InputKind::Home;
      break;
    // Listed by name rather than under a default, so that a compiler can warn when a new kind is
    // missing here.
    case ScriptEventKind::Shot:
    case ScriptEventKind::Save:
    case ScriptEventKind::Load:
    case ScriptEventKind::Rewind:
    case ScriptEventKind::Hash:
      break;
  }
  return input;
}

// Builds the script in a local and moves it out at the very end, so a failed parse leaves *script
// untouched. Reading stops at the first bad line.
bool ParseScript(std::string_view text, const std::string& fileName, Script* script,
                 std::string* error) {
  Script result;
  int64_t lastTick = 0;
  bool anyEvent = false;
  int32_t lineNumber = 0;
  size_t position = 0;
  // The picture file each shot writes, and the line of that shot.
  std::unordered_map<std::string, int32_t> shotFiles;
  // Returns false so that a check can report and leave in one statement. The count is raised
  // before a line is examined, so it names the line at hand.
  auto fail = [&](const std::string& what) {
    *error = PrintableText(fileName) + ":" + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  // The "<=" gives empty text, and text that ends in a newline, one last empty line, which is
  // skipped as blank. For "5 up\n" the position goes 0, 5, 6 and the loop ends at 6.
  while (position <= text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    ++lineNumber;
    size_t length = end - position;
    // A carriage return before the newline is not counted, so the limit is the same for both
    // styles of line end.
    if (length > 0 && text[end - 1] == '\r') --length;
    if (length > kMaxScriptLine)
      return fail("the line is longer than " + std::to_string(kMaxScriptLine) + " bytes");
    std::string line(text.substr(position, end - position));
    position = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) return fail("the line holds a NUL byte");

    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;

    if (w[0] == "set" || w[0] == "device") {
      // These lines set up the whole run rather than a moment in it; given twice before the first
      // event, the last one holds.
      if (anyEvent) return fail(Excerpt(w[0]) + " must come before the first event");
      if (w[0] == "device") {
        if (w.size() != 2 || (w[1] != "large" && w[1] != "small"))
          return fail("expected 'device large' or 'device small'");
        result.device = w[1] == "large" ? device::DeviceType::Large : device::DeviceType::Small;
        continue;
      }
      // Both words are checked in full here, so the assignment below can take "not music" to mean
      // sounds.
      if (w.size() != 3 || (w[1] != "music" && w[1] != "sounds") || (w[2] != "on" && w[2] != "off"))
        return fail("expected 'set music on|off' or 'set sounds on|off'");
      (w[1] == "music" ? result.music : result.sounds) = w[2] == "on";
      continue;
    }

    int64_t tick = 0;
    // Chooses only which message a bad first word gets: "-5" is called a bad tick, while "dwn" is
    // told what a line may start with.
    bool looksNumeric = (w[0][0] >= '0' && w[0][0] <= '9') || w[0][0] == '-' || w[0][0] == '+';
    if (!looksNumeric) return fail("expected a tick, 'set' or 'device', not " + Excerpt(w[0]));
    if (!ParseNumber(w[0], kMaxTick, &tick))
      return fail("bad tick " + Excerpt(w[0]) + " (a whole number of ticks up to " +
                  std::to_string(kMaxTick) + ")");
    // Compares with the tick written on the previous event line, not with the end of its repeat:
    // after "10 down repeat 3 every 5", which runs to 20, a line at 12 is fine.
    if (tick < lastTick)
      return fail("tick " + std::to_string(tick) + " is before the previous event's tick " +
                  std::to_string(lastTick));
    if (w.size() < 2) return fail("missing event after the tick");

    ScriptEvent event;
    event.tick = tick;
    event.line = lineNumber;
    // Index of the first word after the event and its argument, where a repeat may begin: 2 for
    // "down", 3 for "key a".
    size_t next = 2;
    const std::string& name = w[1];
    if (name == "down")
      event.kind = ScriptEventKind::Down;
    else if (name == "up")
      event.kind = ScriptEventKind::Up;
    else if (name == "click")
      event.kind = ScriptEventKind::Click;
    else if (name == "home")
      event.kind = ScriptEventKind::Home;
    else if (name == "key" || name == "shot") {
      if (w.size() < 3) return fail(Excerpt(name) + " needs a name");
      next = 3;
      if (name == "key") {
        event.kind = ScriptEventKind::Key;
        if (!ParseHandheldKey(w[2], &event.character))
          return fail("unknown key " + Excerpt(w[2]) + " (" + kHandheldKeyNames + ")");
      } else {
        event.kind = ScriptEventKind::Shot;
        if (!PlainName(w[2]))
          return fail("bad picture name " + Excerpt(w[2]) +
                      " (letters, digits, '-', '_' and '.' only, no directories)");
        event.name = w[2];
      }
    } else if (name == "hash") {
      if (w.size() < 3) return fail("hash needs a name");
      next = 3;
      event.kind = ScriptEventKind::Hash;
      if (!PlainName(w[2]))
        return fail("bad hash name " + Excerpt(w[2]) + " (letters, digits, '-', '_' and '.' only)");
      event.name = w[2];
    } else if (name == "save" || name == "load") {
      if (w.size() < 3) return fail(Excerpt(name) + " needs a slot name");
      next = 3;
      event.kind = name == "save" ? ScriptEventKind::Save : ScriptEventKind::Load;
      if (!IsSlotName(w[2]))
        return fail("bad slot name " + Excerpt(w[2]) + " (up to 64 letters, digits, '-' and '_')");
      event.name = w[2];
    } else if (name == "rewind") {
      if (w.size() < 3) return fail("rewind needs a number of milliseconds");
      next = 3;
      event.kind = ScriptEventKind::Rewind;
      if (!ParseNumber(w[2], kMaxTick * device::kTickMs, &event.ms))
        return fail("bad rewind " + Excerpt(w[2]) + " (a whole number of milliseconds)");
    } else {
      return fail("unknown event " + Excerpt(name) +
                  " (down, up, click, key, home, shot, hash, save, load or rewind)");
    }

    // Without a repeat these make the loop below run once, at the line's own tick.
    int64_t count = 1;
    int64_t every = 0;
    if (w.size() > next) {
      if (w[next] != "repeat") return fail("unexpected " + Excerpt(w[next]) + " after the event");
      // Exactly four words must remain, so "10 down repeat 3 every 5" has six in all, and anything
      // after the interval is an error.
      if (w.size() != next + 4 || w[next + 2] != "every")
        return fail("expected 'repeat N every K'");
      if (!ParseNumber(w[next + 1], kMaxRepeat, &count) || count < 1)
        return fail("bad repeat count " + Excerpt(w[next + 1]) + " (1 to " +
                    std::to_string(kMaxRepeat) + ")");
      if (!ParseNumber(w[next + 3], kMaxTick, &every) || every < 1)
        return fail("bad repeat interval " + Excerpt(w[next + 3]) + " (1 tick or more)");
      if (tick + (count - 1) * every > kMaxTick) return fail("the repeat runs past the last tick");
    }
    // Tested before any copy is made, so one short line cannot expand past the limit.
    if (result.events.size() + static_cast<size_t>(count) > kMaxEvents)
      return fail("too many events (at most " + std::to_string(kMaxEvents) + ")");
    for (int64_t i = 0; i < count; ++i) {
      ScriptEvent copy = event;
      copy.tick = tick + i * every;
      if (event.kind == ScriptEventKind::Shot) {
        // A repeated shot needs a name for each picture: "a" three times gives a-1, a-2 and a-3. A
        // single shot keeps its name.
        if (count > 1) copy.name = event.name + "-" + std::to_string(i + 1);
        // One picture would overwrite the other, whichever came second.
        auto [at, added] = shotFiles.emplace(ShotFileName(copy.name), lineNumber);
        // The key is the finished file name, so the shots "a" and "a.pbm" collide although their
        // names differ.
        if (!added)
          return fail("shot " + Excerpt(copy.name) + " writes " + Excerpt(at->first) +
                      ", as the shot on line " + std::to_string(at->second) + " does");
      }
      result.events.push_back(std::move(copy));
    }
    lastTick = tick;
    anyEvent = true;
  }
  // Repeats interleave with later lines; within a tick, file order holds.
  std::stable_sort(result.events.begin(), result.events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.tick < b.tick; });
  *script = std::move(result);
  return true;
}

// A name without one of the two endings gets .pbm. Case matters: "x.PNG" becomes "x.PNG.pbm".
std::string ShotFileName(const std::string& name) {
  auto endsWith = [&](std::string_view suffix) {
    // Without the size test, the subtraction in compare would wrap around for a name shorter than
    // the ending.
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return endsWith(".png") || endsWith(".pbm") ? name : name + ".pbm";
}

bool LoadScript(const std::string& path, Script* script, std::string* error) {
  const std::string shown = PrintableText(path);
  std::error_code code;
  // Opening a directory for reading succeeds on Linux and only the read fails, so it is caught
  // here. A missing path gives false and is reported by the open below.
  if (std::filesystem::is_directory(path, code)) {
    *error = shown + ": cannot read: " + std::strerror(EISDIR);
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = shown + ": cannot read: " + std::strerror(errno);
    return false;
  }
  // Read in pieces up to the limit, not by the file's size: a pipe has none, and a device such
  // as /dev/zero never ends.
  std::string text;
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data came; it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      *error = shown + ": cannot read";
      return false;
    }
    if (n == 0) break;
    text.append(buffer.data(), size_t(n));
    // Tested after each piece, so the text passes the limit by at most one buffer before the loop
    // gives up.
    if (text.size() > kMaxScriptBytes) {
      ::close(fd);
      *error = shown + ": longer than " + std::to_string(kMaxScriptBytes >> 20) +
               " MiB, more than a script can be";
      return false;
    }
  }
  ::close(fd);
  return ParseScript(text, path, script, error);
}

// Stricter than a picture's name: no dots, not empty, and at most 64 characters.
bool IsSlotName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Like SetMusic and SetSounds, it appends at once, so it has to be called before the first event
// is added; ParseScript refuses such a line later on.
void ScriptWriter::SetDevice(device::DeviceType type) {
  text_ += type == device::DeviceType::Small ? "device small\n" : "device large\n";
}
void ScriptWriter::SetMusic(bool on) {
  text_ += on ? "set music on\n" : "set music off\n";
}
void ScriptWriter::SetSounds(bool on) {
  text_ += on ? "set sounds on\n" : "set sounds off\n";
}

// Returns false, with nothing written, for a key that has no name in scripts. Ticks are not
// checked here: the caller must add them in an order that never goes back, or ParseScript will
// reject the result.
bool ScriptWriter::Add(int64_t tick, const device::InputEvent& event) {
  std::string what;
  switch (event.kind) {
    case device::InputKind::RollDown:
      what = "down";
      break;
    case device::InputKind::RollUp:
      what = "up";
      break;
    case device::InputKind::Click:
      what = "click";
      break;
    case device::InputKind::Home:
      what = "home";
      break;
    case device::InputKind::Key: {
      std::string key = HandheldKeyName(event.character);
      if (key.empty()) return false;
      what = "key " + key;
      break;
    }
  }
  text_ += std::to_string(tick) + " " + what + "\n";
  return true;
}

// The name goes out unchecked; for the line to be read back it must pass PlainName, as one from a
// parsed script does.
void ScriptWriter::AddShot(int64_t tick, const std::string& name) {
  text_ += std::to_string(tick) + " shot " + name + "\n";
}

void ScriptWriter::AddSave(int64_t tick, const std::string& slot) {
  text_ += std::to_string(tick) + " save " + slot + "\n";
}
void ScriptWriter::AddLoad(int64_t tick, const std::string& slot) {
  text_ += std::to_string(tick) + " load " + slot + "\n";
}
void ScriptWriter::AddRewind(int64_t tick, int64_t ms) {
  text_ += std::to_string(tick) + " rewind " + std::to_string(ms) + "\n";
}

// Writes one line per event and no "repeat": parsing has already expanded those, each copy with
// its own tick and, for shots, its own numbered name.
bool ScriptWriter::AddEvent(const ScriptEvent& event) {
  switch (event.kind) {
    case ScriptEventKind::Shot:
      AddShot(event.tick, event.name);
      return true;
    case ScriptEventKind::Save:
      AddSave(event.tick, event.name);
      return true;
    case ScriptEventKind::Load:
      AddLoad(event.tick, event.name);
      return true;
    case ScriptEventKind::Rewind:
      AddRewind(event.tick, event.ms);
      return true;
    case ScriptEventKind::Hash:
      text_ += std::to_string(event.tick) + " hash " + event.name + "\n";
      return true;
    default:
      return Add(event.tick, Script::ToInput(event));
  }
}

bool ScriptWriter::Save(const std::string& path, std::string* error) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = PrintableText(path) + ": cannot write: " + std::strerror(errno);
    return false;
  }
  out << text_;
  // Pushes the buffered text out now, so that a failed write shows in the test below and is not
  // lost when the stream closes itself.
  out.flush();
  if (!out) {
    *error = PrintableText(path) + ": cannot write";
    return false;
  }
  return true;
}
