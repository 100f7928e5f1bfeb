// The controls that F1 shows over the window's picture: lines of text in the system font, wrapped
// to the window and scaled by a whole number like the LCD.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/window/lcd_view.h"
#include "platform/device/device.h"

// Lines cut at spaces to at most `columns` characters; a cut line goes on indented by two.
std::vector<std::string> WrapLines(const std::vector<std::string>& lines, size_t columns);

// How many characters of the system font fit `width` pixels with `margin` on each side.
int32_t TextColumns(int32_t width, int32_t margin);
// The lines as a picture in the system font (a set pixel is ink), `margin` pixels all round.
device::DisplayImage TextPicture(const std::vector<std::string>& lines, int32_t margin);

struct ControlsPanel {
  device::DisplayImage picture;
  LcdPlacement place;
};

// The controls in pages for an area of `width` x `height` too small for them all at 1x (the
// small display's window): wrapped to its width, without blank lines, as many as fit a page,
// each page ending in the way through them. One page, the lines as they are, where all fit.
std::vector<std::vector<std::string>> ControlsPages(const std::vector<std::string>& lines,
                                                    int32_t width, int32_t height);

// The panel for an area of `width` x `height`: at the largest whole scale at which the lines,
// wrapped to its width, fit nine tenths of it; centred.
ControlsPanel PlaceControls(const std::vector<std::string>& lines, int32_t width, int32_t height);
