#pragma once

// Where the widget window opens: below or above the tray icon it was opened from, or at
// the top right of its monitor. Pure arithmetic over what the desktop shell reports, so
// that the rule is tested without a shell.

#include <cstdint>
#include <functional>
#include <optional>

#include <velloran/shell.h>

namespace velloran {

// The shell's answers for one placement; an empty optional stands for a failed query.
struct PlacementInput {
  std::optional<double> scale;
  std::optional<PhysicalSize> outer_size;
  // The rectangle to open at; none for the top right of the window's monitor.
  std::optional<Rect> anchor;
  // The monitor holding a point in pixels; none when none does or the query failed.
  std::function<std::optional<Monitor>(double x, double y)> monitor_at;
  std::optional<Monitor> current_monitor;
};

// The widget's size in points, used when the shell cannot report it.
inline constexpr double WIDGET_WIDTH = 388;
inline constexpr double WIDGET_HEIGHT = 660;

// The window position in pixels.
PhysicalPosition place_window(const PlacementInput& input);

// Drops the fraction; saturates at the unsigned 32-bit range, NaN giving 0.
std::uint32_t saturating_u32(double value);
// Rounds halves away from zero; saturates at the signed 32-bit range, NaN giving 0.
std::int32_t rounded_i32(double value);

}  // namespace velloran
