// The module loader: checks a module header's signature and version and resolves its entry.
#include "platform/device/module_loader.h"

#include <cstring>

namespace device {

// Checks the header before following its distances, then fills the caller's record, which must
// exist. A failed check returns false and leaves that record untouched; the reason goes to error
// unless it is null.
bool LoadModule(const RimHeader* header, LoadedModule* module, std::string* error) {
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (header == nullptr) return fail("no module header");
  if (header->signature != 0xFFFFFFFFu || std::memcmp(header->rim, "RIM", 4) != 0) {
    return fail("the module header has no RIM signature");
  }
  if (header->version[0] != 1 || header->version[1] != 2) {
    return fail("the module header has an unknown version");
  }
  // Zero means absent, since it would point the field at itself. Only the entry is required: a
  // missing name becomes an empty string, a missing stack size 0.
  if (header->entry == 0) return fail("the module header names no entry");
  module->entry = reinterpret_cast<RimThreadFunction>(RimResolve(&header->entry));
  module->name = header->name != 0 ? static_cast<const char*>(RimResolve(&header->name)) : "";
  module->stackSize =
      header->stackSize != 0 ? *static_cast<const int32_t*>(RimResolve(&header->stackSize)) : 0;
  return true;
}

}  // namespace device
