// The module's entry points: the load/unload entry, the application entry and the main thread.
#pragma once

#include <cstdint>

// Load/unload: always 1. Unloading after the application entry ran empties the exit lists.
int32_t ModuleEntry(void* module, int32_t reason, void* reserved);
// Prepares the module's static data, registers the application on the ribbon, ends its thread.
[[noreturn]] void AppEntry();
// The application's thread: UI, fonts, settings, the game screen and its main loop.
void MainThread();

// Whether the application entry has run its static initialisers (cleared by an unload).
bool ModuleInitialised();
