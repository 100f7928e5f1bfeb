// ribbon: the home screen's application ribbon.
#pragma once

#include <cstdint>

#include "platform/rim.h"

// Puts the application on the home screen; opening it runs `entry` on a new thread.
void RegisterApp(const char* name, const Bitmap* icon, int32_t a, int32_t b,
                 RimThreadFunction entry, int32_t stackSize);
// Brings the home screen to the front; the application stays loaded.
void ShowRibbon();
