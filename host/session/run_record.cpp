// A kept run's claims: written as comment lines at its top, read back, sealed with a checksum.
#include "host/session/run_record.h"

#include <cstdio>

#include "host/session/identity.h"
#include "platform/crc32.h"

namespace {

// Carries a RunRecord to text and back. RunHeader writes the claims, SealRun adds the checksum
// once the script has been joined on, and ReadRunClaims parses the result into RunClaims, from
// which SentRunRefusal and HowItWasMade make their answers. Both directions share these prefixes,
// so changing one makes files already kept lose that claim. Claims are looked for just in the
// unbroken block of '#' lines at the top.
constexpr const char* kRunMs = "# run-ms: ";
constexpr const char* kStartLevel = "# start-level: ";
constexpr const char* kStartTick = "# start-tick: ";
constexpr const char* kIdentity = "# identity: ";
constexpr const char* kRealMs = "# real-ms: ";
constexpr const char* kSplit = "# split-ms: ";
constexpr const char* kAssists = "# assists: ";
constexpr const char* kChecksum = "# checksum: ";

bool StartsWith(const std::string& line, const char* prefix) {
  return line.rfind(prefix, 0) == 0;
}

std::string After(const std::string& line, const char* prefix) {
  return line.substr(std::char_traits<char>::length(prefix));
}

// Digits alone are taken, so "-1" is refused and an unset value has to be left out of a file
// rather than written. The limit of 15 digits keeps std::stoll within range, where it cannot
// throw.
bool Number(const std::string& text, int64_t* value) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::stoll(text);
  return true;
}

// The comment lines at the top: [begin, end) offsets of each, up to the first other line.
template <typename Each>
void ForHeaderLines(const std::string& text, Each each) {
  size_t at = 0;
  while (at < text.size() && text[at] == '#') {
    const size_t end = text.find('\n', at);
    const size_t stop = end == std::string::npos ? text.size() : end;
    // The line is passed without its newline, but the end offset includes it, so cutting [begin,
    // end) removes the whole line. For "# a\nx" the call gets "# a", 0 and 4.
    each(text.substr(at, stop - at), at, end == std::string::npos ? text.size() : end + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// Padded to eight lower-case digits. ReadRunClaims compares checksums as text, so this form is
// part of the file format.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The first piece's sum is carried into the second call, so that both pieces count as one run of
// bytes, as in the joined text SealRun sums.
uint32_t ChecksumWithout(const std::string& text, size_t from, size_t to) {
  uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(text.data()), from);
  return Crc32(reinterpret_cast<const uint8_t*>(text.data()) + to, text.size() - to, crc);
}

// The strict inverse of RunAssists::Text: all six fields, in that order, with the same names and
// separators. The counts go to a local first, so a line that fails halfway leaves *assists
// untouched.
bool ReadAssists(const std::string& text, RunAssists* assists) {
  RunAssists read;
  const std::pair<const char*, int64_t*> fields[] = {
      {"replayed ", &read.replayed},    {"loads ", &read.loads},
      {"rewinds ", &read.rewinds},      {"slow ", &read.slow},
      {"frame-advance ", &read.frames}, {"fast-forward ", &read.fastForward}};
  size_t at = 0;
  for (size_t i = 0; i < std::size(fields); ++i) {
    const std::string name = fields[i].first;
    if (text.compare(at, name.size(), name) != 0) return false;
    at += name.size();
    // The last field reaches to the end of the text, so anything trailing its number makes Number
    // fail.
    const size_t end = i + 1 < std::size(fields) ? text.find(", ", at) : text.size();
    if (end == std::string::npos || !Number(text.substr(at, end - at), fields[i].second))
      return false;
    at = end + 2;
  }
  *assists = read;
  return true;
}

}  // namespace

// Zero counts are written too, since ReadAssists needs every field. Its wording has to change
// together with the table there.
std::string RunAssists::Text() const {
  return "replayed " + std::to_string(replayed) + ", loads " + std::to_string(loads) +
         ", rewinds " + std::to_string(rewinds) + ", slow " + std::to_string(slow) +
         ", frame-advance " + std::to_string(frames) + ", fast-forward " +
         std::to_string(fastForward);
}

std::string RunAssists::Short() const {
  std::string text;
  const std::pair<const char*, int64_t> fields[] = {
      {"replayed input ", replayed}, {"loads ", loads},          {"rewinds ", rewinds},
      {"slow motion ", slow},        {"frame advance ", frames}, {"fast forward ", fastForward}};
  for (const auto& [name, count] : fields) {
    if (count == 0) continue;
    if (!text.empty()) text += ", ";
    text += name + std::to_string(count);
  }
  return text.empty() ? "none" : text;
}

// Level 3 ends at the finish, even where a LevelDone mark for it was recorded.
int64_t LevelEnd(const RunSplits& splits, int32_t level) {
  if (level < 1 || level > 3) return -1;
  return level == 3 ? splits.finish : splits.levelDone[level];
}

std::string SplitsText(const int64_t (&splits)[4]) {
  std::string text;
  for (int32_t level = 1; level <= 3; ++level) {
    if (splits[level] < 0) continue;
    if (!text.empty()) text += ", ";
    text += LevelName(level) + " " + RunTimeText(splits[level]);
  }
  return text.empty() ? "none" : text;
}

// The opening sentence is for people and matches no claim prefix, so the reader passes over it.
// The time and start level are written unconditionally: a runMs left at -1 would come back as a
// bad line.
std::string RunHeader(const RunRecord& r) {
  std::string text = "# A Leapwick run: from " + LevelName(r.startLevel) + " to the end in " +
                     RunTimeText(r.runMs) + " of handheld time, " +
                     (r.assists.Any() ? "assisted (" + r.assists.Short() + ")"
                                      : std::string("played by hand with no assist")) +
                     ".\n";
  text += kRunMs + std::to_string(r.runMs) + "\n";
  text += kStartLevel + std::to_string(r.startLevel) + "\n";
  if (r.startTick >= 0) text += kStartTick + std::to_string(r.startTick) + "\n";
  if (!r.identity.empty()) text += kIdentity + r.identity + "\n";
  if (r.realMs >= 0) text += kRealMs + std::to_string(r.realMs) + "\n";
  for (int32_t level = 1; level <= 3; ++level) {
    if (r.splits[level] >= 0)
      text += kSplit + LevelName(level) + " " + std::to_string(r.splits[level]) + "\n";
  }
  text += kAssists + r.assists.Text() + "\n";
  return text;
}

// Seal a text once. A second checksum line would be counted among the bytes the first one covers,
// and the first is the one ReadRunClaims checks.
std::string SealRun(const std::string& text) {
  // The checksum line goes after the header; the sum is over every other byte of the file.
  size_t headerEnd = 0;
  // The last call leaves the end of the whole comment block, so comment lines that open the script
  // itself count as header too.
  ForHeaderLines(text, [&](const std::string&, size_t, size_t end) { headerEnd = end; });
  const std::string before = text.substr(0, headerEnd);
  const std::string after = text.substr(headerEnd);
  const std::string joined = before + after;
  const uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(joined.data()), joined.size());
  return before + kChecksum + Hex(crc) + "\n" + after;
}

// A claim that cannot be parsed leaves its flag and value as they were, and reading goes on;
// badLine keeps the first such line. When a claim is repeated the later readable one wins, except
// for the checksum, where the first stands.
RunClaims ReadRunClaims(const std::string& text) {
  RunClaims claims;
  RunRecord& r = claims.record;
  auto bad = [&](const std::string& line) {
    if (claims.badLine.empty()) claims.badLine = line;
  };
  ForHeaderLines(text, [&](const std::string& line, size_t begin, size_t end) {
    int64_t number = 0;
    if (StartsWith(line, kRunMs)) {
      if (Number(After(line, kRunMs), &number)) {
        claims.hasRunMs = true;
        r.runMs = number;
      } else {
        bad(line);
      }
    } else if (StartsWith(line, kStartLevel)) {
      // The range is checked before the value is narrowed to int32_t and used as a level.
      if (Number(After(line, kStartLevel), &number) && number >= 1 && number <= 3) {
        claims.hasStartLevel = true;
        r.startLevel = int32_t(number);
      } else {
        bad(line);
      }
    } else if (StartsWith(line, kStartTick)) {
      if (Number(After(line, kStartTick), &number)) {
        claims.hasStartTick = true;
        r.startTick = number;
      } else {
        bad(line);
      }
    } else if (StartsWith(line, kIdentity)) {
      r.identity = After(line, kIdentity);
    } else if (StartsWith(line, kRealMs)) {
      if (Number(After(line, kRealMs), &number)) {
        claims.hasRealMs = true;
        r.realMs = number;
      } else {
        bad(line);
      }
    } else if (StartsWith(line, kSplit)) {
      const std::string rest = After(line, kSplit);
      const size_t space = rest.find(' ');
      int32_t level = 0;
      for (int32_t l = 1; l <= 3; ++l) {
        if (rest.substr(0, space) == LevelName(l)) level = l;
      }
      // "1-2 80000" has its space at 3, which gives level 2 and 80000 ms. With no space, substr
      // above takes the whole rest and may still match a level, so npos is ruled out before space
      // + 1 would wrap to 0.
      if (level > 0 && space != std::string::npos && Number(rest.substr(space + 1), &number)) {
        claims.hasSplits = true;
        r.splits[level] = number;
      } else {
        bad(line);
      }
    } else if (StartsWith(line, kAssists)) {
      if (ReadAssists(After(line, kAssists), &r.assists)) {
        claims.hasAssists = true;
      } else {
        bad(line);
      }
    } else if (StartsWith(line, kChecksum) && !claims.hasChecksum) {
      claims.hasChecksum = true;
      // The line's own bytes are left out of the sum, as they did not exist when SealRun took it.
      claims.checksumMatches = After(line, kChecksum) == Hex(ChecksumWithout(text, begin, end));
    }
  });
  return claims;
}

// The checksum is judged before the identity, so a changed file is reported as changed and not as
// made by another build.
std::string SentRunRefusal(const RunClaims& claims) {
  if (!claims.hasChecksum || claims.record.identity.empty())
    return "it is not a kept run with its identity and checksum";
  if (!claims.checksumMatches)
    return "its checksum does not hold: it was changed after it was kept";
  BuildIdentity identity;
  // Identities are compared by behaviour, not as text, so differing texts can still pass. One that
  // does not parse gets the same refusal.
  if (!ParseIdentity(claims.record.identity, &identity) ||
      !identity.SameBehaviour(CurrentIdentity()))
    return "it was made by " + claims.record.identity + ", not this " + CurrentIdentity().Text();
  return {};
}

std::string HowItWasMade(const RunClaims& claims) {
  // Without this, a file with no assists line would have all counts at zero and be called played
  // by hand.
  if (!claims.hasAssists) return {};
  return claims.record.assists.Any() ? "assisted (" + claims.record.assists.Short() + ")"
                                     : std::string("by hand with no assist");
}
