// The stand-in application of the dialog tests.
#include "tests/dialogs/dialog_run.h"

#include <unistd.h>

#include <filesystem>

#include "app/main_thread_setup.h"
#include "dialogs/settings_store.h"
#include "platform/device/device_impl.h"
#include "platform/rim.h"

namespace dialogs_test {

namespace {

// The entry function given to the device takes no arguments, so this pointer is how it finds its
// run. Start sets it before power-on, and because there is just one, two runs cannot be active at
// the same time.
DialogRun* current = nullptr;
// Holds true except while CommittedSwitches powers a device on. When it is false, an empty
// database stays empty instead of receiving the first-run switches.
bool firstRunWrites = true;

// Runs on the device as the application. A dialog opened by the body blocks here until it closes,
// so `returned` and the two switch results stay at their initial values while it is open.
void StandInMain() {
  DialogRun& run = *current;
  MainThreadSetup setup(
      {.buildOptionsDatabase = true, .gameFont = false, .newInstallDefaults = firstRunWrites});
  run.application = &setup.application;
  run.body(&setup.application);
  run.returned = true;
  run.musicAfter = setup.settings.ReadSwitch(MusicSwitchId);
  run.soundsAfter = setup.settings.ReadSwitch(SoundsSwitchId);
  // Leaving the function would destroy `setup`, and `application` and the store with it. The
  // endless message loop keeps them alive for tests that look at them after the body has returned.
  for (;;) {
    Message message;
    RimGetMessage(&message);
  }
}

}  // namespace

DialogRun::DialogRun(device::DeviceConfig config) : device(std::move(config)) {}

DialogRun::~DialogRun() {
  // The application must stop first, since its code works through `current` and `Settings`, which
  // are cleared next.
  device.PowerOff();
  Settings = nullptr;
  current = nullptr;
}

void DialogRun::Preset(int32_t id, std::vector<uint8_t> data) {
  device.PresetRecord("LeapwickOptions", id, std::move(data));
}

void DialogRun::Start(DialogBody dialogBody) {
  body = std::move(dialogBody);
  current = this;
  device.PowerOnWithEntry([] {
    device::CurrentDevice()->RegisterApplication("Stand-in", nullptr, StandInMain, 24048);
  });
  // Runs what is due at the present tick without any input. On return the body has either finished
  // or is waiting, for instance in a dialog's loop.
  device.RunUntilTick(device.NowTick());
}

void DialogRun::Roll(int64_t tick, bool down) {
  device.PostInputAtTick(tick, {down ? device::InputKind::RollDown : device::InputKind::RollUp, 0});
  device.RunUntilTick(tick);
}

void DialogRun::Click(int64_t tick) {
  device.PostInputAtTick(tick, {device::InputKind::Click, 0});
  device.RunUntilTick(tick);
}

void DialogRun::Key(int64_t tick, int32_t character) {
  device.PostInputAtTick(tick, {device::InputKind::Key, character});
  device.RunUntilTick(tick);
}

void DialogRun::RunUntil(int64_t tick) {
  device.RunUntilTick(tick);
}

std::pair<int32_t, int32_t> CommittedSwitches(const std::string& dataDir) {
  device::DeviceConfig config;
  config.dataDir = dataDir;
  DialogRun run(config);
  // Has to precede Start, which reads it during setup. Without it an empty directory would report
  // 0 and 1, the first-run values, instead of 1 and 1, which is how missing records read.
  firstRunWrites = false;
  run.Start([](UiApplication*) {});
  firstRunWrites = true;
  return {run.musicAfter, run.soundsAfter};
}

std::string FreshDataDir(const std::string& name) {
  // The pid keeps two runs of the suite in one build tree out of each other's way.
  const std::filesystem::path dir = std::filesystem::path(LEAPWICK_BINARY_DIR) / "test-data" /
                                    "dialogs" / (name + "_" + std::to_string(::getpid()));
  // A process id can come round again, so an older directory of the same name may still hold
  // records.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace dialogs_test
