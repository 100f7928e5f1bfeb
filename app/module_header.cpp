// The module header and the dependency records through which the loader finds the game.
//
// The handheld keeps 32-bit addresses in these records. A 64-bit host cannot, so every address
// field holds the distance from the field itself to its target (RimRelative in platform/module.h),
// which keeps the records' order, sizes and contents. A record's own address, held the same way
// at its first byte, is therefore 0.
#include "app/module_header.h"

#include <cstddef>
#include <cstdint>

#include "app/app_entry.h"
#include "platform/module.h"

namespace {

const char kApplicationName[] = "Leapwick";
const int32_t kStackSize = 24048;

}  // namespace

__attribute__((section(".version"))) RimHeader RimModuleHeader = {
    0xFFFFFFFFu,
    {'R', 'I', 'M', '\0'},
    RimRelative(&RimModuleHeader.entry, reinterpret_cast<const void*>(&AppEntry)),
    {1, 2, 0, 0},
    RimRelative(&RimModuleHeader.name, kApplicationName),
    RimRelative(&RimModuleHeader.stackSize, &kStackSize),
};

static_assert(sizeof(RimDependency<24>) == 24 && sizeof(RimDependency<17>) == 17);

// Each record starts on an 8-byte boundary; the last one is not padded.
__attribute__((section(".rimdep"), aligned(8))) RimDependency<24> _dDatabase = {{0, 0x00020113u, 0},
                                                                                "Database"};
__attribute__((section(".rimdep"), aligned(8))) RimDependency<16> _dUI32 = {{0, 0x0002010Fu, 0},
                                                                            "UI32"};
__attribute__((section(".rimdep"), aligned(8))) RimDependency<17> _dRibbon = {{0, 0x00020111u, 0},
                                                                              "Ribbon"};

// The loader checks the records when it loads the module.
const bool dependenciesDeclared =
    RimDeclareDependencies(&RimModuleHeader, &_dDatabase, kRimDependencyBytes);
