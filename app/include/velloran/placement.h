#pragma once

// Where the widget window opens: below or above the tray icon it was opened from, or at
// the top right of its monitor. Pure arithmetic over what the desktop shell reports, so
// that the rule is tested without a shell.

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace velloran {

// A rectangle in pixels, as the shell reports windows, icons and monitors.
struct PhysicalRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const PhysicalRect&) const = default;
};

// A rectangle in points (pixels divided by the scale factor).
struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const LogicalRect&) const = default;
};

// The rectangle the widget opens at, in either unit.
using Anchor = std::variant<PhysicalRect, LogicalRect>;

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const PixelPoint&) const = default;
};

// The shell's answers for one placement; an empty optional stands for a failed query.
struct PlacementInput {
  std::optional<double> scale;
  std::optional<PixelSize> outer_size;
  std::optional<Anchor> anchor;
  // The monitor containing a point in pixels.
  std::function<std::optional<PhysicalRect>(double x, double y)> monitor_at;
  std::optional<PhysicalRect> current_monitor;
};

// The widget's size in points, and the one used when the shell cannot say.
inline constexpr double WIDGET_WIDTH = 388;
inline constexpr double WIDGET_HEIGHT = 660;

// The window position in pixels.
PixelPoint place_window(const PlacementInput& input);

// Drops the fraction; saturates at the unsigned 32-bit range, NaN giving 0.
std::uint32_t saturating_u32(double value);
// Rounds halves away from zero; saturates at the signed 32-bit range, NaN giving 0.
std::int32_t rounded_i32(double value);

}  // namespace velloran
