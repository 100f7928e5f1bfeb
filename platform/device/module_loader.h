// The loader's entry point: checks a module header and finds what to run. Implemented beside
// it (module_loader.cpp), part of the device; Device::PowerOn calls it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/module.h"
#include "platform/rim.h"

namespace device {

struct LoadedModule {
  RimThreadFunction entry = nullptr;
  std::string name;
  int32_t stackSize = 0;
};

// False, with one line of explanation in `error`, when the header cannot be run.
bool LoadModule(const RimHeader* header, LoadedModule* module, std::string* error);

}  // namespace device
