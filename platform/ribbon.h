// ribbon: the home screen's application ribbon.
#pragma once

#include <cstdint>

#include "platform/rim.h"

// Puts the application on the home screen; opening it runs `entry` on a new thread. The library's
// flags and ribbon position (the game passes 0, 35) are not read: the ribbon keeps the order of
// registration.
void RegisterApp(const char* name, const Bitmap* icon, int32_t flags, int32_t position,
                 RimThreadFunction entry, int32_t stackSize);
// Brings the home screen to the front; the application stays loaded.
void ShowRibbon();
