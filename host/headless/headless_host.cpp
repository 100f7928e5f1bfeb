// The headless host: the device on the virtual clock, driven by an input script, writing the
// pictures and sounds the options ask for.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

#include "host/common/excerpt.h"
#include "host/common/gif_writer.h"
#include "host/common/host_main.h"
#include "host/common/output_file.h"
#include "host/common/picture_files.h"
#include "host/common/script.h"
#include "host/common/settings_database.h"
#include "host/common/wav_writer.h"

namespace {

constexpr int64_t kDefaultTailTicks = 100;

std::string ShotPath(const std::string& frames, const std::string& name) {
  return (std::filesystem::path(frames.empty() ? "." : frames) / ShotFileName(name)).string();
}

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return WriteFileBytes(path, bytes, error);
}

// Runs the device to `tick`. With a GIF to make, it stops at every instant where something can
// happen, so each display change is seen at the tick it appeared (a GIF counts in ticks, 1/100 s).
void AdvanceTo(device::Device& dev, int64_t tick, GifWriter* gif, uint64_t* seenChanges) {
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
      gif->AddFrame(dev.ReadDisplay(), dev.NowMs());
    }
    if (step >= tick) return;
  }
}

int Run(const HostOptions& options, RimHeader* module) {
  Script script;
  std::string error;
  const std::string& scriptPath = options.script.empty() ? options.replay : options.script;
  if (!scriptPath.empty() && !LoadScript(scriptPath, &script, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  bool anyShot = false;
  for (const ScriptEvent& e : script.events) anyShot |= e.kind == ScriptEventKind::Shot;
  const int64_t until = options.until >= 0 ? options.until : script.LastTick() + kDefaultTailTicks;
  // Every output is tried before the run, not found unwritable after all of it.
  if (anyShot && !CheckOutputDirectory(options.frames.empty() ? "." : options.frames, &error)) {
    std::fprintf(stderr, "leapwick: --frames: %s\n", error.c_str());
    return 2;
  }
  const std::pair<const char*, const std::string*> outputs[] = {{"--final", &options.final},
                                                                {"--tones", &options.tones},
                                                                {"--wav", &options.wav},
                                                                {"--gif", &options.gif}};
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

  device::DeviceConfig config;
  config.type = options.deviceGiven ? options.device : script.device.value_or(options.device);
  config.clock = device::ClockMode::Virtual;
  config.dataDir = DataDirFor(options, HostKind::Headless);
  config.startOnHome = options.home;

  device::Device dev(config);
  if (script.music) dev.PresetRecord(kOptionsDatabase, kMusicRecord, {uint8_t(*script.music)});
  if (script.sounds) dev.PresetRecord(kOptionsDatabase, kSoundsRecord, {uint8_t(*script.sounds)});
  if (!dev.PowerOn(module, &error)) {
    std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
    return 1;
  }

  std::unique_ptr<GifWriter> gif;
  uint64_t seenChanges = 0;
  if (!options.gif.empty()) {
    dev.RunUntilTick(0);
    device::DisplayImage first = dev.ReadDisplay();
    gif = std::make_unique<GifWriter>(first.width, first.height, std::max(1, options.scale));
    gif->AddFrame(first, 0);
    seenChanges = dev.DisplayChanges();
  }

  int status = 0;
  const std::vector<ScriptEvent>& events = script.events;
  size_t i = 0;
  // A picture that cannot be written is reported, and the run goes on to its end.
  while (true) {
    // Inputs up to the next shot go in at once; the device delivers each at its tick.
    while (i < events.size() && events[i].kind != ScriptEventKind::Shot &&
           events[i].tick <= until) {
      dev.PostInputAtTick(events[i].tick, Script::ToInput(events[i]));
      ++i;
    }
    bool shotNext = i < events.size() && events[i].tick <= until;
    AdvanceTo(dev, shotNext ? events[i].tick : until, gif.get(), &seenChanges);
    if (!shotNext) break;
    std::string path = ShotPath(options.frames, events[i].name);
    if (!WritePicture(path, dev.ReadDisplay(), &error)) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      status = 1;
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

  device::DisplayImage last = dev.ReadDisplay();
  std::vector<device::Tone> tones = dev.TonesSince(0);
  int64_t endMs = dev.NowMs();
  dev.PowerOff();

  auto report = [&](bool ok) {
    if (!ok) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      status = 1;
    }
  };
  if (!options.final.empty()) report(WritePicture(options.final, last, &error));
  if (!options.tones.empty()) {
    std::string text;
    for (const device::Tone& t : tones)
      text += std::to_string(t.startMs) + " " + std::to_string(t.frequency) + " " +
              std::to_string(t.lengthMs) + "\n";
    report(WriteText(options.tones, text, &error));
  }
  if (!options.wav.empty()) report(WriteToneWav(options.wav, tones, endMs, &error, kToneSampleRate, options.volume));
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
