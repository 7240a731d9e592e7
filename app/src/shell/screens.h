#pragma once

#include <optional>

#include <velloran/shell.h>

class QScreen;

namespace velloran {

// Screens in pixels: Qt's logical geometry times the screen's pixel ratio, as the window
// system places windows under a uniform scale factor.
Monitor monitor_of(const QScreen& screen);
// The screen holding the point, in pixels.
QScreen* screen_at_pixel(double x, double y);

}  // namespace velloran
