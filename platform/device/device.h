// The device API: what a host uses to power the virtual handheld on and off, step it to an
// instant, post input, and read the display and the speaker. Hosts never call into the game.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/column_pixels.h"
#include "platform/run_mark.h"

struct RimHeader;
struct FontRecord;

namespace device {

enum class DeviceType : uint8_t { Small = 1, Large = 3 };

// The LCD of each device type, in pixels.
struct DisplaySize {
  int32_t width = 0;
  int32_t height = 0;
};
constexpr DisplaySize DisplaySizeOf(DeviceType type) {
  return type == DeviceType::Small ? DisplaySize{132, 65} : DisplaySize{160, 160};
}
inline constexpr DisplaySize kLargestDisplay = DisplaySizeOf(DeviceType::Large);
// The handheld's tick: sleeps and timer periods count in it, and host input lands on one. The
// device's time moves only as the host steps it (RunUntilTick), straight to each event; an
// interactive host steps it to the time now.
inline constexpr int64_t kTickMs = 10;
// The version of the device's behaviour as a log replays it: raised whenever a change to
// scheduling (threads, timers, the order of events in a tick, input delivery) could make an old
// session or run replay otherwise. Sessions and runs name it.
inline constexpr uint32_t kSchedulingVersion = 1;

enum class InputKind : uint8_t { RollDown, RollUp, Click, Key, Home };

struct InputEvent {
  InputKind kind = InputKind::Click;
  int32_t character = 0;  // for Key: kKeyBackspace, kKeyEscape, space, or a printable character
};
// The handheld's key codes that are not printable characters.
inline constexpr int32_t kKeyBackspace = 8;
inline constexpr int32_t kKeyEscape = 27;

// One tone of the speaker log.
struct Tone {
  int64_t startMs = 0;
  int32_t frequency = 0;
  int32_t lengthMs = 0;
  int32_t volume = 0;  // percent
  int32_t duty = 0;    // percent
};

// A mark of a player's run (RimMarkRun) and the instant it was made.
struct RunMarkAt {
  int64_t ms = 0;
  RunMark mark = RunMark::Start;
  int32_t level = 0;
  bool operator==(const RunMarkAt&) const = default;
};

// A snapshot of the physical LCD, column-major, ceil(height/8) bytes a column, bit 0 on top.
struct DisplayImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  bool Pixel(int32_t x, int32_t y) const { return ColumnPixel(pixels.data(), height, x, y); }
  bool operator==(const DisplayImage&) const = default;
};

// A database as the handheld keeps it: its name and the bytes of its file (the database file
// format, checksum included).
struct DatabaseImage {
  std::string name;
  std::vector<uint8_t> bytes;
  bool operator==(const DatabaseImage&) const = default;
};

struct DeviceConfig {
  DeviceType type = DeviceType::Large;
  std::string dataDir;       // empty: databases live in memory
  bool startOnHome = false;  // otherwise the first registered application is opened at power-on
  // The handheld's memory is a region of its own (its globals, its allocations, its stacks), so
  // that it can be snapshotted. Off, it shares the process's heap and globals: a test whose
  // device threads fill the test's own containers.
  bool ownMemory = false;
};

class DeviceImpl;
class Region;
struct DeviceOutside;

// The handheld's whole state at one instant, as Device::TakeSnapshot took it: restored only into
// the device it came from (its memory lies at the same address), exact by construction.
class Snapshot {
 public:
  Snapshot();
  ~Snapshot();
  Snapshot(Snapshot&&) noexcept;
  Snapshot& operator=(Snapshot&&) noexcept;
  bool Empty() const;
  size_t Bytes() const;  // what it holds of the handheld's memory
  int64_t Ms() const;    // the device's time it was taken at

  // As bytes to keep in a file, with the identity of the process that can restore it (its
  // build, its modules' and its memory's addresses); back with false for anything else.
  std::vector<uint8_t> Encode(const std::string& identity) const;
  static bool Decode(const std::vector<uint8_t>& bytes, Snapshot* into, std::string* identity);

  struct Data;

 private:
  friend class Device;
  std::unique_ptr<Data> data_;
};

// One virtual handheld. Everything it does happens inside the calls of the OS thread that steps
// it, on that thread: its threads are fibers there. Several may be on in a process, each used
// from one OS thread; the Rim* services reach the one being stepped.
class Device {
 public:
  explicit Device(DeviceConfig config);
  ~Device();  // powers off
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // As made, but for the data directory, which the device keeps beside the handheld's memory.
  const DeviceConfig& Config() const;

  // Stores a record in a database before power-on (for example the settings of a script).
  void PresetRecord(const std::string& database, int32_t id, std::vector<uint8_t> data);

  // Before power-on: the databases start as these images, never read from the data directory (a
  // database without an image starts empty, or from the data directory once one is attached).
  void PresetDatabases(std::vector<DatabaseImage> images);
  // Each database as it was when first opened since power-on (presets included), and as it is
  // now, by name. A restored handheld starts from the first and goes on to the second.
  std::vector<DatabaseImage> InitialDatabases() const;
  std::vector<DatabaseImage> CurrentDatabases() const;

  // Loads the module through its header and runs its entry on a thread of its own until every
  // thread has blocked. False, with one line in `error`, when the header cannot be loaded or the
  // device is on already.
  bool PowerOn(const RimHeader* module, std::string* error = nullptr);
  // For tests: runs `entry` as the module's entry thread, with no header.
  bool PowerOnWithEntry(std::function<void()> entry);
  // Unwinds every blocked service call and ends every thread. Safe to call twice.
  void PowerOff();
  bool IsOn() const;

  // Runs every instant up to `tick` (10 ms units) until every thread has blocked at it.
  void RunUntilTick(int64_t tick);
  // Input delivered at `tick` (after that tick's timers and sleepers), or at the instant the
  // device stands at when `tick` has passed.
  void PostInputAtTick(int64_t tick, const InputEvent& event);

  // From now on databases are kept in `dir` (commits write there, new ones load from there);
  // what a replay stored in memory before is written at the next commit.
  void AttachDataDir(const std::string& dir);
  // Whether the application in front has a repeating timer running (a game that is playing).
  bool FrontTimerRunning() const;
  // The outward state that a fresh power-on also shows: what is in front, how many device
  // threads live and sleep, pending timers and queued messages. Equal values at two moments
  // with equal pictures say that nothing but the application's data can tell them apart.
  struct Rest {
    int32_t front = 0;
    int32_t threads = 0;  // living, the home screen's left out (it keeps no state of its own)
    int32_t sleeping = 0;
    int32_t timers = 0;
    int32_t queued = 0;  // messages waiting, host input included
    bool operator==(const Rest&) const = default;
  };
  Rest AtRest() const;

  int64_t NowMs() const;
  int64_t NowTick() const { return NowMs() / 10; }
  // Input posted and not yet delivered.
  bool InputPending() const;
  // The earliest pending event, in ms; -1 when nothing is pending: a host may sleep until then
  // or until input.
  int64_t NextEventMs() const;

  // Display: counts every change of what the LCD shows.
  uint64_t DisplayChanges() const;
  DisplayImage ReadDisplay() const;

  // Speaker: every tone so far, from index `from`.
  std::vector<Tone> TonesSince(size_t from) const;
  size_t ToneCount() const;
  // Lets go of the earliest tones that ended by `endedByMs` (played, or a replay's that no one
  // hears): a long-lived handheld would keep millions. Counts and indices stay as they were.
  void ForgetTones(int64_t endedByMs);
  // Every run mark the application made since power-on, in order.
  const std::vector<RunMarkAt>& RunMarks() const;

  // The font of the text calls for every application that has installed none (until the UI
  // library installs the game's font, and for tests).
  void SetFont(const FontRecord* font);

  // Snapshots of the handheld's memory, between steps: false where this device cannot take one
  // (its memory could not be had, or the page). `into` keeps its buffer for the next.
  bool CanSnapshot() const;
  bool TakeSnapshot(Snapshot* into) const;
  // Puts the handheld back as it was at the snapshot, pending input and the tones sounding then
  // included (the tone log restarts with those). False for a snapshot of another device.
  bool RestoreSnapshot(const Snapshot& from);
  // A 64-bit hash of the handheld's state: equal for equal histories, in any process of this
  // build (addresses count as what they point at). 0 when its memory could not be had.
  uint64_t StateHash() const;
  // Where its memory lies, for a stored snapshot to know it is valid here; 0 when nowhere fixed.
  uintptr_t MemoryAddress() const;
  // What a stored snapshot must have been taken under to restore here (Region::Identity): the
  // same build, modules and memory at the same addresses. Empty where snapshots do not work.
  std::string MemoryIdentity() const;
  // Before power-on: the device as it was at a snapshot stored by another process of the same
  // identity, on and going on from there. The databases and the data directory are set first,
  // as for a replay. False, with nothing changed, when `from` does not fit this device.
  bool WakeFrom(const Snapshot& from);

 private:
  friend DeviceImpl& ImplForTests(Device& device);
  Region* region_ = nullptr;
  std::unique_ptr<DeviceOutside> outside_;
  std::unique_ptr<DeviceImpl> impl_;
};

}  // namespace device
