// A small stand-in application for the dialog tests: it opens the settings store the way the
// game's main thread does, runs one dialog on a virtual device, and lets the test look at it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/ui.h"

class SettingsStore;

namespace dialogs_test {

// What the stand-in application runs once its store is open. `application` is its UI object.
using DialogBody = std::function<void(UiApplication* application)>;

struct DialogRun {
  explicit DialogRun(device::DeviceConfig config = {});
  ~DialogRun();

  // Records stored in "LeapwickOptions" before power-on.
  void Preset(int32_t id, std::vector<uint8_t> data);
  // Powers on; the application opens the store (writing the first-run switches into an empty
  // one), runs `body`, then reads both switches into `musicAfter` and `soundsAfter`.
  void Start(DialogBody body);
  // Input at the given tick, then runs the device until it.
  void Roll(int64_t tick, bool down);
  void Click(int64_t tick);
  void Key(int64_t tick, int32_t character);
  void RunUntil(int64_t tick);

  device::Device device;
  DialogBody body;
  UiApplication* application = nullptr;  // valid while the application runs
  bool returned = false;                 // the body has returned
  int32_t musicAfter = -1, soundsAfter = -1;
};

// The two switches as a new power-on of a device with `dataDir` reads them (what was committed).
std::pair<int32_t, int32_t> CommittedSwitches(const std::string& dataDir);

// A fresh, empty directory under the build tree for one test's databases.
std::string FreshDataDir(const std::string& name);

}  // namespace dialogs_test
