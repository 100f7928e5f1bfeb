// The device core behind the Rim*/Lcd* services and the host-facing Device: one CPU handed
// between fibers, the millisecond clock, queues, timers, applications and their surfaces.
// Platform libraries (UI, database, ribbon, loader) use the free functions at the end.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/rim.h"

namespace device {

// A record stored through Device::PresetRecord before power-on.
struct PresetRecordEntry {
  std::string database;
  int32_t id = 0;
  std::vector<uint8_t> data;
};

// What an application looks like from the home screen.
struct ApplicationInfo {
  int32_t id = 0;  // 1, 2, ... in the order of registration
  std::string name;
  const Bitmap* icon = nullptr;
  bool started = false;  // its main thread has been started
};

constexpr int32_t kHomeScreen = 0;  // the application id of the home screen

class Region;

// What the host hands the device and reads back, kept beside the handheld's memory rather than
// in it: pending input, the logs of tones and run marks, the databases' starting images and the
// directory that keeps them. A restore leaves it to the host; none of it is the handheld's own.
struct DeviceOutside {
  struct PendingInput {
    int64_t ms;
    uint64_t order;
    InputEvent event;
  };
  std::deque<PendingInput> inputs;  // by time, then by posting order
  uint64_t inputOrder = 0;
  std::vector<Tone> tones;
  size_t tonesForgotten = 0;  // the earliest tones, played and let go
  std::vector<RunMarkAt> runMarks;
  std::vector<PresetRecordEntry> presets;
  std::string dataDir;  // config.dataDir, or the one attached later
  std::vector<DatabaseImage> presetImages;
  bool databasesPreset = false;
  std::vector<DatabaseImage> firstImages;  // as first opened (or preset) this power-on
  std::vector<std::pair<std::string, std::string>> filesLooked;  // name, why it is unreadable
};

class DeviceImpl {
 public:
  DeviceImpl(const DeviceConfig& config, Region* region, DeviceOutside* outside);
  ~DeviceImpl();
  DeviceImpl(const DeviceImpl&) = delete;
  DeviceImpl& operator=(const DeviceImpl&) = delete;

  const DeviceConfig& Config() const { return config_; }
  int32_t Width() const { return DisplaySizeOf(config_.type).width; }
  int32_t Height() const { return DisplaySizeOf(config_.type).height; }

  // Host side (see Device).
  void PresetRecord(const std::string& database, int32_t id, std::vector<uint8_t> data);
  const std::vector<PresetRecordEntry>& Presets() const { return Out().presets; }
  Region* MemoryRegion() const { return region_; }
  DeviceOutside& Out() const;
  bool PowerOn(std::function<void()> entry, int32_t stackSize, std::string* error);
  // After its memory was restored from another process's snapshot: known as on to this one.
  void Woken();
  void PowerOff();
  bool IsOn() const;
  void RunUntilMs(int64_t ms);
  void PostInputAtMs(int64_t ms, const InputEvent& event);
  // Sessions (device_continuation.cpp).
  void PresetDatabases(std::vector<DatabaseImage> images);
  std::vector<DatabaseImage> InitialDatabases() const;
  std::vector<DatabaseImage> CurrentDatabases() const;
  void AttachDataDir(const std::string& dir);
  bool FrontTimerRunning() const;
  Device::Rest AtRest() const;
  // For the database library, on device threads: the directory databases live in now (empty:
  // memory); the image a database starts from (false: none, load it); and its contents after
  // opening or changing it.
  std::string DataDir() const;
  bool DatabaseImageFor(const std::string& name, std::vector<uint8_t>* bytes) const;
  void NoteDatabase(const std::string& name, std::vector<uint8_t> bytes);
  // Whether the database's file has been looked at this power-on, and why it could not be read
  // (empty: it could); commits never replace a file that could not be read.
  bool FileLooked(const std::string& name, std::string* unreadable) const;
  void NoteFileLooked(const std::string& name, const std::string& unreadable);
  int64_t NowMs() const;
  int64_t NextEventMs() const;
  uint64_t DisplayChanges() const;
  DisplayImage ReadDisplay() const;
  std::vector<Tone> TonesSince(size_t from) const;
  size_t ToneCount() const;
  void ForgetTones(int64_t endedByMs);
  const std::vector<RunMarkAt>& RunMarks() const { return Out().runMarks; }
  void SetDefaultFont(const FontRecord* font);

  // Services, called on device threads (or, for the display, from anywhere: then they act on
  // the surface in front).
  uint32_t* ThreadWord();
  void GetMessage(Message* message);
  int32_t SetTimer(int32_t id, int32_t period, int32_t repeat);
  void KillTimer(int32_t id);
  int32_t CreateThread(std::function<void()> body, int32_t stackSize);
  [[noreturn]] void TerminateThread();
  void TaskYield();
  void Sleep(int32_t ticks);
  void SpeakerBeep(int32_t frequency, int32_t length, int32_t volume, int32_t duty);
  void MarkRun(RunMark mark, int32_t level);
  void SetPid(const PidRecord* record);
  // Runs `draw(Bitmap* surface)` on the caller's surface and counts a change when that surface
  // is in front. `draw` may call the display and font services (not blocking ones). A template,
  // so that drawing a frame allocates nothing.
  template <typename Draw>
  void DrawOnCallerSurface(Draw&& draw) {
    bool front = false;
    Bitmap* surface = CallerSurface(&front);
    draw(surface);
    if (front) DisplayChanged();
  }
  const FontRecord* CallerFont() const;
  void SetCallerFont(const FontRecord* font);

  // Application model.
  int32_t RegisterApplication(const char* name, const Bitmap* icon, RimThreadFunction entry,
                              int32_t stackSize);
  std::vector<ApplicationInfo> Applications() const;
  // Brings an application (starting its main thread the first time) or kHomeScreen to the front.
  void BringToFront(int32_t applicationId);
  int32_t FrontApplication() const;
  int32_t CallerApplication() const;
  // The thread that runs the home screen; started when the home screen is first in front.
  void SetHomeScreen(RimThreadFunction main);
  // Queues a message for a thread by the id RimCreateThread gave (the entry thread is 1).
  void PostToThread(int32_t threadId, const Message& message);

  struct Thread;
  struct Application;
  struct Timer;

  // Sets the device this OS thread steps (the services reach it) for its lifetime.
  class StepScope {
   public:
    explicit StepScope(DeviceImpl* device);
    ~StepScope();
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

   private:
    DeviceImpl* previous_;
    Region* previousRegion_;
  };

 private:
  struct Surface;
  using PendingInput = DeviceOutside::PendingInput;

  Bitmap* CallerSurface(bool* front);
  void DisplayChanged();
  bool Stepping() const;  // this OS thread is inside a step of this device
  Thread* Self() const;   // the thread whose fiber runs; null for the host's calls
  Thread* NewThread(std::function<void()> body, int32_t applicationId, int32_t stackSize);
  void ThreadMain(Thread* thread);
  // Says on standard error that `thread`'s body threw.
  void ReportEndedByException(const Thread& thread, const char* what);
  // Runs the runnable threads, in order, until none is left; only on the stepping OS thread.
  void RunReady();
  void RunThread(Thread* thread);
  void GiveUpCpu(Thread* self);
  void MakeReady(Thread* thread);
  void KillEveryThread();
  void BlockUntil(Thread* self, int64_t wakeMs);
  void Post(Thread* thread, const Message& message, uint64_t timerSerial);
  Thread* MainThreadOf(int32_t applicationId) const;
  Application& ApplicationOf(int32_t applicationId) const;  // 1 .. applications_.size()
  Surface& SurfaceOf(int32_t applicationId);
  const Surface& SurfaceOf(int32_t applicationId) const;
  DisplayImage ImageOf(const Surface& surface) const;
  void StartMainThread(Application& application);
  int64_t NextEvent() const;
  void ProcessInstant(int64_t ms);
  void DeliverInput(const InputEvent& event);
  void ReapFinished();

  DeviceConfig config_;
  Region* region_ = nullptr;
  DeviceOutside* outsideWithoutRegion_ = nullptr;  // where no region could be had
  std::vector<DatabaseImage> currentImages_;       // as the handheld's databases hold them now

  bool on_ = false;
  bool poweringOff_ = false;
  bool processing_ = false;  // an instant's events are being handled
  std::vector<std::unique_ptr<Thread>> threads_;
  std::deque<Thread*> ready_;
  Thread* current_ = nullptr;  // the thread whose fiber runs
  Thread* entryThread_ = nullptr;
  int32_t nextThreadId_ = 1;
  uint64_t blockOrder_ = 0;

  int64_t nowMs_ = 0;
  std::vector<std::unique_ptr<Timer>> timers_;
  uint64_t nextTimerSerial_ = 1;

  std::vector<std::unique_ptr<Application>> applications_;
  std::unique_ptr<Surface> homeSurface_;
  const FontRecord* homeFont_ = nullptr;
  const FontRecord* defaultFont_ = nullptr;
  std::string homeProcessName_;
  int32_t front_ = kHomeScreen;
  RimThreadFunction homeMain_ = nullptr;
  Thread* homeThread_ = nullptr;
  uint64_t displayChanges_ = 0;
};

// The device the services reach: the one this OS thread is stepping, else the one it powered on
// last that is still on, else null.
DeviceImpl* CurrentDevice();
DeviceImpl* SteppingDevice();

// The record store behind DbFirstRec. The database library installs it (for example when its
// first RecordDatabase opens); until one is installed DbFirstRec finds no record.
using FirstRecordFunction = int16_t (*)(int16_t handle);
void SetFirstRecordFunction(FirstRecordFunction function);
FirstRecordFunction GetFirstRecordFunction();

}  // namespace device
