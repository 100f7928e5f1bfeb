// The headless host: the device on the virtual clock, driven by an input script, writing the
// pictures and sounds the options ask for.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "host/common/excerpt.h"
#include "host/common/gif_writer.h"
#include "host/common/host_main.h"
#include "host/common/output_file.h"
#include "host/common/picture_files.h"
#include "host/common/script.h"
#include "host/common/settings_database.h"
#include "host/common/wav_writer.h"
#include "host/session/handheld.h"
#include "host/session/session_log.h"
#include "host/session/slot_file.h"

namespace {

constexpr int64_t kDefaultTailTicks = 100;

std::string ShotPath(const std::string& frames, const std::string& name) {
  return (std::filesystem::path(frames.empty() ? "." : frames) / ShotFileName(name)).string();
}

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return WriteFileBytes(path, bytes, error);
}

// Runs the device to `tick` of its own clock. With a GIF to make, it stops at every instant where
// something can happen, so each display change is seen at the tick it appeared (a GIF counts in
// ticks, 1/100 s); `shiftMs` takes the device's time to the run's.
void AdvanceTo(device::Device& dev, int64_t tick, GifWriter* gif, uint64_t* seenChanges,
               int64_t shiftMs) {
  if (gif == nullptr) {
    dev.RunUntilTick(tick);
    return;
  }
  while (dev.IsOn()) {
    int64_t next = dev.NextEventMs();
    int64_t step = tick;
    if (next >= 0) step = std::min(tick, std::max(dev.NowTick(), (next + 9) / 10));
    dev.RunUntilTick(step);
    if (dev.DisplayChanges() != *seenChanges) {
      *seenChanges = dev.DisplayChanges();
      gif->AddFrame(dev.ReadDisplay(), dev.NowMs() - shiftMs);
    }
    if (step >= tick) return;
  }
}

// What the run heard and saw across restores: each handheld's tones from where it took over,
// in the run's time.
struct Heard {
  std::vector<device::Tone> tones;
  size_t from = 0;  // of the current device's log
  void Take(const device::Device& dev, int64_t shiftMs) {
    for (device::Tone tone : dev.TonesSince(from)) {
      tone.startMs -= shiftMs;
      tones.push_back(tone);
    }
    from = dev.ToneCount();
  }
};

int Run(const HostOptions& options, RimHeader* module) {
  Script script;
  std::string error;
  const std::string& scriptPath = options.script.empty() ? options.replay : options.script;
  if (!scriptPath.empty() && !LoadScript(scriptPath, &script, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const std::string dataDir = DataDirFor(options, HostKind::Headless);
  bool anyShot = false;
  std::set<std::string> saved;
  for (const ScriptEvent& e : script.events) {
    anyShot |= e.kind == ScriptEventKind::Shot;
    if (e.kind == ScriptEventKind::Save) saved.insert(e.name);
    // Slots in memory exist only once saved; a load before that can only be a mistake.
    if (e.kind == ScriptEventKind::Load && dataDir.empty() && saved.count(e.name) == 0) {
      std::fprintf(stderr, "%s:%d: load %s comes before any save of that slot\n",
                   PrintableText(scriptPath).c_str(), e.line, e.name.c_str());
      return 2;
    }
  }
  const int64_t until = options.until >= 0 ? options.until : script.LastTick() + kDefaultTailTicks;
  // Every output is tried before the run, not found unwritable after all of it.
  if (anyShot && !CheckOutputDirectory(options.frames.empty() ? "." : options.frames, &error)) {
    std::fprintf(stderr, "leapwick: --frames: %s\n", error.c_str());
    return 2;
  }
  const std::pair<const char*, const std::string*> outputs[] = {{"--final", &options.final},
                                                                {"--tones", &options.tones},
                                                                {"--wav", &options.wav},
                                                                {"--gif", &options.gif},
                                                                {"--session", &options.session}};
  for (const auto& [flag, path] : outputs) {
    if (!path->empty() && !CheckOutputPath(*path, &error)) {
      std::fprintf(stderr, "leapwick: %s: %s\n", flag, error.c_str());
      return 2;
    }
  }
  if (!options.wav.empty() && ToneSampleCount({}, until * 10) > kMaxWavSamples) {
    const uint64_t longest = kMaxWavSamples * 1000 / kToneSampleRate / 10;
    std::fprintf(stderr,
                 "leapwick: --wav: a run to tick %lld is more sound than a WAV file can hold "
                 "(at most tick %llu)\n",
                 static_cast<long long>(until), static_cast<unsigned long long>(longest));
    return 2;
  }

  HandheldSetup setup;
  setup.module = module;
  setup.dataDir = dataDir;
  setup.startOnHome = options.home;
  Handheld handheld(setup);
  // Device ticks minus the script's: 0 for a fresh handheld, the tick it woke at otherwise, and
  // moved by every load and rewind.
  int64_t offset = 0;
  SessionLog woken;
  bool wake = false;
  if (!options.session.empty() && !options.fresh) {
    std::string why;
    switch (ReadSessionFile(options.session, &woken, &why)) {
      case SessionRead::Read:
        wake = true;
        break;
      case SessionRead::Missing:
        break;
      case SessionRead::SetAside:
        std::fprintf(stderr, "leapwick: %s: %s; the handheld starts afresh\n",
                     PrintableText(options.session).c_str(), why.c_str());
        break;
      case SessionRead::Unreadable:
        std::fprintf(stderr, "leapwick: %s: cannot read: %s\n",
                     PrintableText(options.session).c_str(), why.c_str());
        return 2;
    }
  }
  if (wake && options.deviceGiven && woken.type != options.device) {
    std::fprintf(stderr, "leapwick: %s holds the %s handheld, not the one --device names\n",
                 PrintableText(options.session).c_str(),
                 woken.type == device::DeviceType::Small ? "small" : "large");
    return 2;
  }
  if (wake) {
    if (!handheld.Wake(woken, &error)) {
      std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
      return 1;
    }
    offset = woken.tick;
  } else {
    std::vector<Handheld::Preset> presets;
    if (script.music) presets.push_back({kOptionsDatabase, kMusicRecord, {uint8_t(*script.music)}});
    if (script.sounds)
      presets.push_back({kOptionsDatabase, kSoundsRecord, {uint8_t(*script.sounds)}});
    const device::DeviceType type =
        options.deviceGiven ? options.device : script.device.value_or(options.device);
    if (!handheld.PowerOn(type, presets, &error)) {
      std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
      return 1;
    }
  }

  std::unique_ptr<GifWriter> gif;
  uint64_t seenChanges = 0;
  if (!options.gif.empty()) {
    device::DisplayImage first = handheld.Device().ReadDisplay();
    gif = std::make_unique<GifWriter>(first.width, first.height, std::max(1, options.scale));
    gif->AddFrame(first, 0);
    seenChanges = handheld.Device().DisplayChanges();
  }
  Heard heard;
  heard.from = handheld.Device().ToneCount();
  std::map<std::string, SessionLog> slots;  // without a data directory

  int status = 0;
  // After a restore: the picture of the handheld that took over, and its sounds from now on.
  auto tookOver = [&] {
    heard.from = handheld.Device().ToneCount();
    if (gif) {
      seenChanges = handheld.Device().DisplayChanges();
      gif->AddFrame(handheld.Device().ReadDisplay(), handheld.Device().NowMs() - offset * 10);
    }
  };
  auto where = [&](const ScriptEvent& e) {
    return PrintableText(scriptPath) + ":" + std::to_string(e.line);
  };
  const std::vector<ScriptEvent>& events = script.events;
  size_t i = 0;
  // A picture that cannot be written is reported, and the run goes on to its end.
  while (true) {
    // Inputs up to the next event of another kind go in at once; the device delivers each at
    // its tick.
    while (i < events.size() && Script::IsInput(events[i].kind) && events[i].tick <= until) {
      handheld.Post(events[i].tick + offset, Script::ToInput(events[i]));
      ++i;
    }
    bool next = i < events.size() && events[i].tick <= until;
    AdvanceTo(handheld.Device(), (next ? events[i].tick : until) + offset, gif.get(), &seenChanges,
              offset * 10);
    if (!next) break;
    const ScriptEvent& e = events[i];
    switch (e.kind) {
      case ScriptEventKind::Shot: {
        std::string path = ShotPath(options.frames, e.name);
        if (!WritePicture(path, handheld.Device().ReadDisplay(), &error)) {
          std::fprintf(stderr, "leapwick: %s\n", error.c_str());
          status = 1;
        }
        break;
      }
      case ScriptEventKind::Save: {
        SessionLog log = handheld.Session();
        if (dataDir.empty()) {
          slots[e.name] = std::move(log);
        } else if (!WriteSessionFile(SlotPath(dataDir, e.name), log, &error)) {
          std::fprintf(stderr, "leapwick: %s: save %s: %s\n", where(e).c_str(), e.name.c_str(),
                       error.c_str());
          status = 1;
        }
        break;
      }
      case ScriptEventKind::Load: {
        SessionLog log;
        bool have = false;
        if (dataDir.empty()) {
          have = true;
          log = slots[e.name];
        } else {
          std::string message;
          have = ReadSlotFile(dataDir, e.name, handheld.Device().Config().type, &log, &message);
          if (!have) {
            std::fprintf(stderr, "leapwick: %s: load %s: %s; the handheld goes on as it is\n",
                         where(e).c_str(), e.name.c_str(), message.c_str());
            status = 1;
          }
        }
        if (!have) break;
        heard.Take(handheld.Device(), offset * 10);
        if (!handheld.Restore(log, &error)) {
          std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
          return 1;
        }
        offset = handheld.Device().NowTick() - e.tick;
        tookOver();
        break;
      }
      case ScriptEventKind::Rewind: {
        heard.Take(handheld.Device(), offset * 10);
        if (handheld.Rewind(e.ms, &error) < 0) {
          std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
          return 1;
        }
        offset = handheld.Device().NowTick() - e.tick;
        tookOver();
        break;
      }
      default:
        break;
    }
    ++i;
  }
  for (; i < events.size(); ++i) {
    if (events[i].kind == ScriptEventKind::Shot)
      std::fprintf(stderr,
                   "leapwick: %s:%d: shot %s at tick %lld comes after --until %lld; not taken\n",
                   PrintableText(scriptPath).c_str(), events[i].line, events[i].name.c_str(),
                   static_cast<long long>(events[i].tick), static_cast<long long>(until));
  }

  device::DisplayImage last = handheld.Device().ReadDisplay();
  heard.Take(handheld.Device(), offset * 10);
  std::vector<device::Tone>& tones = heard.tones;
  int64_t endMs = handheld.Device().NowMs() - offset * 10;
  SessionLog stored = handheld.Session();
  handheld.PowerOff();

  auto report = [&](bool ok) {
    if (!ok) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      status = 1;
    }
  };
  if (!options.session.empty()) report(WriteSessionFile(options.session, stored, &error));
  if (!options.final.empty()) report(WritePicture(options.final, last, &error));
  if (!options.tones.empty()) {
    std::string text;
    for (const device::Tone& t : tones)
      text += std::to_string(t.startMs) + " " + std::to_string(t.frequency) + " " +
              std::to_string(t.lengthMs) + "\n";
    report(WriteText(options.tones, text, &error));
  }
  if (!options.wav.empty())
    report(WriteToneWav(options.wav, tones, endMs, &error, kToneSampleRate, options.volume));
  if (gif) report(WriteFileBytes(options.gif, gif->Finish(endMs), &error));
  return status;
}

}  // namespace

int RunHeadlessHost(const HostOptions& options, RimHeader* module) {
  try {
    return Run(options, module);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "leapwick: %s\n", e.what());
    return 1;
  }
}
