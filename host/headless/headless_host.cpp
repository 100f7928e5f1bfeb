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
#include "host/common/output_file.h"
#include "host/headless/run_verify.h"
#include "host/host_main.h"
#include "host/media/gif_writer.h"
#include "host/media/input_strip.h"
#include "host/media/picture_files.h"
#include "host/media/side_by_side.h"
#ifdef LEAPWICK_VIDEO
#include "host/media/video_writer.h"
#endif
#include "host/media/wav_writer.h"
#include "host/script/script.h"
#include "host/session/frontend.h"
#include "host/session/script_player.h"
#include "host/session/session.h"
#include "host/session/session_options.h"

namespace {

// Added to the script's last tick when --until is not given, so the outcome of the last event
// still gets played: a last event at tick 250 ends the run at tick 350.
constexpr int64_t kDefaultTailTicks = 100;

// An empty `frames` means the current directory. Run checks the same fallback before playing, so
// the two must stay alike.
std::string ShotPath(const std::string& frames, const std::string& name) {
  return (std::filesystem::path(frames.empty() ? "." : frames) / ShotFileName(name)).string();
}

bool WriteText(const std::string& path, const std::string& text, std::string* error) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return WriteFileBytes(path, bytes, error);
}

// What the session gave: every picture with the ghost's of its instant (for a GIF), the latest
// of each, the note, and the whole tone stream, cut where a restore left it.
struct Taken : Frontend {
  std::vector<SessionPicture> pictures;  // since the GIF took the last
  device::DisplayImage picture;
  device::DisplayImage ghost;
  std::string note;
  ToneTape tones;

  // The ghost stored with a picture is the one held at this moment, so a Ghost call for the same
  // instant has to come before the Picture call or the pair is one ghost late.
  void Picture(const device::DisplayImage& image, int64_t ms) override {
    picture = image;
    pictures.push_back({ms, image, ghost});
  }
  void Ghost(const device::DisplayImage& image) override { ghost = image; }
  void Note(const std::string& text) override { note = text; }
  void Tones(const std::vector<device::Tone>& given, int64_t) override { tones.Add(given); }
  void Cut(int64_t fromMs) override { tones.Cut(fromMs); }
  void Line(const std::string& text) override {
    std::fprintf(stderr, "leapwick: %s\n", text.c_str());
  }
};

// Status 2 is for what is refused before the handheld starts (script, options, outputs, setup), 1
// for a failure from power-on onwards. With --verify the status is VerifyRun's own and the rest of
// this function is not reached.
int Run(const HostOptions& options, RimHeader* module) {
  Script script;
  std::string error;
  if (!options.verify.empty()) {
    std::string report;
    // The player's golds beside the verdict: those of --data-dir, else the default one's.
    const std::string golds = options.dataDir.empty() ? DefaultDataDir() : options.dataDir;
    const int status = VerifyRun(options.verify, module, golds, &report, &error);
    if (status == 2 || (status == 1 && report.empty())) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      return status;
    }
    std::fputs(report.c_str(), stdout);
    // A report that cannot be flushed, as on a full disk, turns the status into 1, so a caller
    // does not take 0 for a report that never arrived.
    return std::fflush(stdout) == 0 ? status : 1;
  }
  // --script wins over --replay when both are given. With neither, the script stays empty and the
  // device simply runs to its end tick.
  const std::string& scriptPath = options.script.empty() ? options.replay : options.script;
  if (!scriptPath.empty() && !LoadScript(scriptPath, &script, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  const std::string dataDir = DataDirFor(options, HostKind::Headless);
  bool anyShot = false;
  std::set<std::string> saved;
  // One pass in the script's order, which is what makes `saved` mean "saved earlier than this
  // event". With a data directory the load check is skipped, since the slot may have been filled
  // by an earlier run.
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
  // A negative `until` means not given. Tick 0 is a valid end, hence >= and not >.
  const int64_t until = options.until >= 0 ? options.until : script.LastTick() + kDefaultTailTicks;
  // Every output is tried before the run, not found unwritable after all of it.
  if (anyShot && !CheckOutputDirectory(options.frames.empty() ? "." : options.frames, &error)) {
    std::fprintf(stderr, "leapwick: --frames: %s\n", error.c_str());
    return 2;
  }
  // Pointers to the option strings, paired with the flag for the error line. An empty path means
  // that the output was not asked for, and the first bad path ends the run with status 2.
  const std::pair<const char*, const std::string*> outputs[] = {
      {"--final", &options.final}, {"--tones", &options.tones}, {"--wav", &options.wav},
      {"--gif", &options.gif},     {"--video", &options.video}, {"--session", &options.session}};
  for (const auto& [flag, path] : outputs) {
    if (!path->empty() && !CheckOutputPath(*path, &error)) {
      std::fprintf(stderr, "leapwick: %s: %s\n", flag, error.c_str());
      return 2;
    }
  }
  // The sample count is taken with no tones, because the length of the file follows from the
  // length of the run and not from what sounds in it.
  if (!options.wav.empty() && ToneSampleCount({}, until * device::kTickMs) > kMaxWavSamples) {
    // Samples to milliseconds, then to ticks. Multiplying by 1000 before dividing keeps the
    // precision, and the divisions round down, so the tick named in the message does not exceed
    // the limit.
    const uint64_t longest = kMaxWavSamples * 1000 / kToneSampleRate / device::kTickMs;
    std::fprintf(stderr,
                 "leapwick: --wav: a run to tick %lld is more sound than a WAV file can hold "
                 "(at most tick %llu)\n",
                 static_cast<long long>(until), static_cast<unsigned long long>(longest));
    return 2;
  }

#ifndef LEAPWICK_VIDEO
  // Refused here, because further down --video would count as a moving picture and yet no writer
  // would exist to make the file.
  if (!options.video.empty()) {
    std::fprintf(stderr,
                 "leapwick: --video is not built in this leapwick (it needs FFmpeg's libavformat "
                 "and libavcodec when it is built)\n");
    return 2;
  }
#endif

  SessionSetup setup;
  setup.module = module;
  // The command line's device comes first, then the one the script names, then the default that
  // options.device holds when the flag is absent.
  setup.type = options.deviceGiven ? options.device : script.device.value_or(options.device);
  setup.typeGiven = options.deviceGiven;
  setup.startOnHome = options.home;
  setup.dataDir = dataDir;
  setup.sessionPath = options.session;
  setup.fresh = options.fresh;
  setup.strict = true;
  // Shots and the final picture need just the latest picture. The GIF and the video need those in
  // between too, so this condition must match `moving` below.
  setup.everyPicture = !options.gif.empty() || !options.video.empty();
  setup.presets = ScriptPresets(script);
  Script race;
  if (!RaceSetup(options, dataDir, &race, &setup, &error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 2;
  }
  Session session;
  if (!session.Prepare(setup, &error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    return 2;
  }
  // Power-on is at 0 ms, the instant the first GIF and video frame is stamped with.
  if (!session.PowerOn(0, &error)) {
    std::fprintf(stderr, "leapwick: cannot start the module: %s\n", error.c_str());
    return 1;
  }

  // With --show-inputs every picture has the input display under it, as it was at that instant;
  // in a race the ghost's screen is beside it.
  const bool racing = session.Ghost() != nullptr;
  // Puts together what is seen at one instant. The ghost goes beside the picture before the strip
  // goes below, so the strip spans the width of both screens.
  auto shown = [&](const device::DisplayImage& image, int64_t ms,
                   const device::DisplayImage& ghost) {
    const device::DisplayImage both = racing ? SideBySide(image, ghost) : image;
    if (!options.showInputs) return both;
    return WithStripBelow(both, InputStrip(session.RecentInputs(), ms, both.width));
  };
  Taken taken;
  session.Deliver(taken);
  device::DisplayImage gifGhost = taken.ghost;
  std::unique_ptr<GifWriter> gif;
#ifdef LEAPWICK_VIDEO
  std::unique_ptr<VideoWriter> video;
#endif
  const bool moving = !options.gif.empty() || !options.video.empty();
  // The picture of the last frame without its strip. It is kept bare so that addStripChanges can
  // draw it again with a later strip.
  device::DisplayImage gifPicture;
  // The instant of the last frame added; the search for strip changes goes on from here.
  int64_t gifMs = 0;
  // The GIF and the video are the same pictures at the same instants.
  auto addFrame = [&](const device::DisplayImage& image, int64_t ms) {
    if (gif) gif->AddFrame(image, ms);
#ifdef LEAPWICK_VIDEO
    if (video) video->AddFrame(image, ms);
#endif
  };
  // The strip changes between pictures too: the last picture again at each of those instants.
  auto addStripChanges = [&](int64_t beforeMs) {
    // Fills the gap before the next picture. The bound is exclusive: after a frame at 100 ms, with
    // strip changes at 130 and 200 and the next picture at 200, this adds one frame at 130, and
    // the picture brings the strip of 200 itself. The loop counts on NextInputStripChange giving a
    // later instant each time, or a negative number when there is none.
    if (!options.showInputs) return;
    for (int64_t at = NextInputStripChange(session.RecentInputs(), gifMs); at >= 0 && at < beforeMs;
         at = NextInputStripChange(session.RecentInputs(), at)) {
      addFrame(shown(gifPicture, at, gifGhost), at);
      gifMs = at;
    }
  };
  auto addFrames = [&] {
    // Deliver appends to taken.pictures, and the exchange below empties the queue, so a picture is
    // added once. The queue is drained even when nothing moving is written, or it would grow for
    // the whole run.
    session.Deliver(taken);
    for (const SessionPicture& picture : std::exchange(taken.pictures, {})) {
      if (!moving) continue;
      // Must come before gifPicture and gifGhost are replaced: the strip changes up to this
      // picture belong to the one still on the screen.
      addStripChanges(picture.ms);
      gifPicture = picture.image;
      gifGhost = picture.ghost;
      gifMs = picture.ms;
      addFrame(shown(picture.image, picture.ms, picture.ghost), picture.ms);
    }
  };
  if (moving) {
    // The power-on picture was delivered above. Its composed size, with ghost and strip, fixes the
    // size of the GIF and the video, so it has to be made before the writers.
    gifPicture = taken.picture;
    const device::DisplayImage first = shown(gifPicture, 0, gifGhost);
    if (!options.gif.empty())
      gif = std::make_unique<GifWriter>(first.width, first.height, std::max(1, options.scale));
#ifdef LEAPWICK_VIDEO
    if (!options.video.empty())
      video = std::make_unique<VideoWriter>(first.width, first.height, std::max(1, options.scale));
#endif
    addFrame(first, 0);
  }
  // The pictures of power-on are dropped, since the first frame already shows the latest of them.
  taken.pictures.clear();

  // Set to 1 by a failed shot, save, load, rewind or output and not set back, so the run can go on
  // and still end in failure.
  int status = 0;
  auto where = [&](const ScriptEvent& e) {
    return PrintableText(scriptPath) + ":" + std::to_string(e.line);
  };
  // A picture that cannot be written is reported, and the run goes on to its end.
  ScriptPlayer::Hooks hooks;
  hooks.stepped = addFrames;
  // Draws the last picture delivered, with the strip as it stands at the session's present time.
  hooks.shot = [&](const ScriptEvent& e) {
    std::string path = ShotPath(options.frames, e.name);
    if (!WritePicture(path, shown(taken.picture, session.NowMs(), taken.ghost), &error)) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      status = 1;
    }
  };
  // One line a hash, as soon as it is taken: a peer comparing runs reads them as they come.
  hooks.hash = [&](const ScriptEvent& e) {
    // Sixteen hex digits with leading zeros, so a state hash of 255 prints as 00000000000000ff and
    // lines can be compared as plain text.
    std::printf("hash %s %lld %016llx\n", e.name.c_str(), static_cast<long long>(e.tick),
                static_cast<unsigned long long>(session.StateHash()));
    // Stdout into a pipe is normally buffered in blocks; without the flush a reader would get the
    // lines late.
    std::fflush(stdout);
  };
  hooks.failed = [&](const ScriptEvent& e) {
    // Fetches the session's note first, as the message below prints it as the reason. Pictures
    // that come along stay queued for the next addFrames.
    session.Deliver(taken);
    const std::string what = e.kind == ScriptEventKind::Rewind ? std::string("rewind")
                             : e.kind == ScriptEventKind::Save ? "save " + e.name
                                                               : "load " + e.name;
    std::fprintf(stderr, "leapwick: %s: %s: %s%s\n", where(e).c_str(), what.c_str(),
                 taken.note.c_str(),
                 e.kind == ScriptEventKind::Load ? "; the handheld goes on as it is" : "");
    status = 1;
  };
  ScriptPlayer player(session, script, hooks);
  // A run that stops early ends here, before the session is finished and before the output files
  // below are written.
  if (!player.PlayTo(until)) return 1;
  const std::vector<ScriptEvent>& events = script.events;
  size_t i = player.Next();
  // Goes through the events left unplayed. Shots among them are reported, because a picture
  // somebody expects will be missing, but the status stays as it is.
  for (; i < events.size(); ++i) {
    if (events[i].kind == ScriptEventKind::Shot)
      std::fprintf(stderr,
                   "leapwick: %s:%d: shot %s at tick %lld comes after --until %lld; not taken\n",
                   PrintableText(scriptPath).c_str(), events[i].line, events[i].name.c_str(),
                   static_cast<long long>(events[i].tick), static_cast<long long>(until));
  }

  session.Deliver(taken);
  // Like a shot, the final picture has the ghost beside it in a race, but it carries no input
  // strip.
  const device::DisplayImage last = racing ? SideBySide(taken.picture, taken.ghost) : taken.picture;
  std::vector<device::Tone> tones;
  // Works on the tape after its cuts; tones without a length are left out of the tone list, the
  // WAV and the video alike.
  for (const device::Tone& tone : taken.tones.tones) {
    if (tone.lengthMs > 0) tones.push_back(tone);
  }
  // One end time for the strip, the WAV, the GIF and the video, so picture and sound end together.
  const int64_t endMs = session.NowMs();
  if (moving) addStripChanges(endMs);
  // A failure to finish the session is reported, and the outputs are still written.
  if (!session.Finish(&error)) {
    std::fprintf(stderr, "leapwick: %s\n", error.c_str());
    status = 1;
  }

  // The write is the argument, so it has run and set `error` before this body prints it. An output
  // that fails does not keep the later ones from being tried.
  auto report = [&](bool ok) {
    if (!ok) {
      std::fprintf(stderr, "leapwick: %s\n", error.c_str());
      status = 1;
    }
  };
  if (!options.final.empty()) report(WritePicture(options.final, last, &error));
  if (!options.tones.empty()) {
    std::string text;
    // One line a tone: start, frequency, length. "1200 440 80" is a tone of frequency 440 that
    // starts at 1200 ms and lasts 80 ms.
    for (const device::Tone& t : tones)
      text += std::to_string(t.startMs) + " " + std::to_string(t.frequency) + " " +
              std::to_string(t.lengthMs) + "\n";
    report(WriteText(options.tones, text, &error));
  }
  if (!options.wav.empty())
    report(WriteToneWav(options.wav, tones, endMs, &error, kToneSampleRate, options.volume));
  if (gif) report(WriteFileBytes(options.gif, gif->Finish(endMs), &error));
#ifdef LEAPWICK_VIDEO
  if (video) report(video->Finish(options.video, tones, endMs, options.volume, &error));
#endif
  return status;
}

}  // namespace

int RunHeadlessHost(const HostOptions& options, RimHeader* module) {
  try {
    // Standard exceptions, such as a failed allocation, end as one line and status 1 instead of
    // leaving the host.
    return Run(options, module);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "leapwick: %s\n", e.what());
    return 1;
  }
}
