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

#ifdef __EMSCRIPTEN__
// WebAssembly's assembler has no sections of our own: the same records as C++ objects, each on
// an 8-byte boundary (the loader checks each one on its own, so their order does not matter).
alignas(8) RimDependency<24> _dDatabase = {{0, 0x00020113, 0}, "Database"};
alignas(8) RimDependency<16> _dUI32 = {{0, 0x0002010F, 0}, "UI32"};
alignas(8) RimDependency<17> _dRibbon = {{0, 0x00020111, 0}, "Ribbon"};
#else
// Each record starts on an 8-byte boundary and is zero-filled up to the next; the last is not
// padded. Laid down in assembly so that no compiler may reorder them; a record's own address is
// held, like every address here, as the distance from its field, which is 0.
asm(R"(
  .pushsection .rimdep, "aw"
  .balign 8
  .globl _dDatabase
_dDatabase:
  .long 0
  .long 0x00020113
  .short 0
  .asciz "Database"
  .balign 8, 0
  .globl _dUI32
_dUI32:
  .long 0
  .long 0x0002010F
  .short 0
  .asciz "UI32"
  .balign 8, 0
  .globl _dRibbon
_dRibbon:
  .long 0
  .long 0x00020111
  .short 0
  .asciz "Ribbon"
  .popsection
)");
#endif

// The loader checks the records when it loads the module. Each is declared on its own: the
// compiler need not place them in the section in the order they are defined here.
const bool dependenciesDeclared =
    RimDeclareDependencies(&RimModuleHeader, &_dDatabase, sizeof _dDatabase) &&
    RimDeclareDependencies(&RimModuleHeader, &_dUI32, sizeof _dUI32) &&
    RimDeclareDependencies(&RimModuleHeader, &_dRibbon, sizeof _dRibbon);
