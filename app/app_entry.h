// The module's entry points: the load/unload entry, the application entry and the main thread.
#pragma once

#include <cstdint>

// Load/unload: always 1. An unload (reason 0) forgets that the application entry ran.
int32_t ModuleEntry(void* module, int32_t reason, void* reserved);
// Prepares the module's static data, registers the application on the ribbon, ends its thread.
[[noreturn]] void AppEntry();
// The application's thread: UI, fonts, settings, the game screen and its main loop.
void MainThread();
class GameScreen;
// The main thread's work; when `published` is given, the game screen's address is stored there
// before the main loop starts (tools that watch a running game use it).
void RunMainThread(GameScreen** published);

// Whether the application entry has run its static initialisers (cleared by an unload).
bool ModuleInitialised();
