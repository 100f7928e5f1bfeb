// The module loader: checks a module header's signature and version and the dependency records
// the module declared, and resolves its entry, name and stack size.
#include "platform/device/module_loader.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Declared {
  const RimHeader* header;
  const uint8_t* records;
  uint32_t size;
};
// Filled during static initialisation, read at power-on. Made on first use and never destroyed,
// so a module's initialiser may run before this file's and a host may load at any time.
std::vector<Declared>& DeclaredRecords() {
  static auto* declared = new std::vector<Declared>;
  return *declared;
}

struct Library {
  const char* name;
  uint32_t version;
};
constexpr Library kLibraries[] = {
    {"Database", kRimDatabaseVersion}, {"UI32", kRimUi32Version}, {"Ribbon", kRimRibbonVersion}};

std::string VersionText(uint32_t v) {
  return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
         std::to_string(v & 0xFF);
}

// Checks each record of a dependency section; false with the reason for the first that does
// not match.
bool CheckDependencies(const uint8_t* section, uint32_t size, std::string* why) {
  uint32_t at = 0;
  while (at < size) {
    const uint8_t* record = section + at;
    if (size - at <= sizeof(RimDependencyHead)) {
      *why = "a dependency record of the module is cut short";
      return false;
    }
    RimDependencyHead head;
    std::memcpy(&head, record, sizeof head);
    // A record that does not point at itself is not a record: its name is not worth reading.
    if (RimResolve(reinterpret_cast<const int32_t*>(record)) != record || head.reserved != 0) {
      *why = "a dependency record of the module is malformed (at byte " + std::to_string(at) +
             " of its section)";
      return false;
    }
    const char* name = reinterpret_cast<const char*>(record + sizeof head);
    const size_t room = size - at - sizeof head;
    const size_t nameLength = strnlen(name, room);
    if (nameLength == room || nameLength == 0) {
      *why = "a dependency record of the module has no library name";
      return false;
    }
    const Library* library = nullptr;
    for (const Library& l : kLibraries) {
      if (std::strcmp(l.name, name) == 0) library = &l;
    }
    if (library == nullptr) {
      *why = std::string("the module needs the library ") + name + ", which this device lacks";
      return false;
    }
    if ((head.version >> 16) != (library->version >> 16) || head.version > library->version) {
      *why = std::string("the module needs ") + name + " " + VersionText(head.version) +
             "; this device has " + VersionText(library->version);
      return false;
    }
    const uint32_t end = at + static_cast<uint32_t>(sizeof head + nameLength + 1);
    at = (end + 7) & ~7u;
  }
  return true;
}

}  // namespace

bool RimDeclareDependencies(const RimHeader* header, const void* records, uint32_t size) {
  DeclaredRecords().push_back({header, static_cast<const uint8_t*>(records), size});
  return true;
}

namespace device {

bool LoadModule(const RimHeader* header, LoadedModule* module, std::string* error) {
  auto fail = [&](const std::string& why) {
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
  if (header->entry == 0) return fail("the module header names no entry");
  for (const Declared& declared : DeclaredRecords()) {
    if (declared.header != header) continue;
    std::string why;
    if (declared.records == nullptr || !CheckDependencies(declared.records, declared.size, &why)) {
      return fail(why.empty() ? "the module's dependency records are missing" : why);
    }
  }
  // Through void*: clang (Emscripten's compiler) refuses a cast that drops const on the way.
  module->entry =
      reinterpret_cast<RimThreadFunction>(const_cast<void*>(RimResolve(&header->entry)));
  module->name = header->name != 0 ? static_cast<const char*>(RimResolve(&header->name)) : "";
  module->stackSize =
      header->stackSize != 0 ? *static_cast<const int32_t*>(RimResolve(&header->stackSize)) : 0;
  return true;
}

}  // namespace device
