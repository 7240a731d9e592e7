#include <velloran/placement.h>

#include <cmath>
#include <limits>

namespace velloran {
namespace {

constexpr double MARGIN = 8;
constexpr double FALLBACK_MONITOR_WIDTH = 1440;
constexpr double FALLBACK_MONITOR_HEIGHT = 900;
constexpr double TOP_OFFSET = 36;

struct Box {
  double x, y, width, height;
};

Box to_pixels(const Rect& rect, double s) {
  Box b{};
  if (const auto* p = std::get_if<PhysicalPosition>(&rect.position)) {
    b.x = p->x;
    b.y = p->y;
  } else {
    const auto& l = std::get<LogicalPosition>(rect.position);
    b.x = l.x * s;
    b.y = l.y * s;
  }
  if (const auto* p = std::get_if<PhysicalSize>(&rect.size)) {
    b.width = p->width;
    b.height = p->height;
  } else {
    const auto& l = std::get<LogicalSize>(rect.size);
    b.width = l.width * s;
    b.height = l.height * s;
  }
  return b;
}

Box to_box(const Monitor& m) {
  return {double(m.position.x), double(m.position.y), double(m.size.width), double(m.size.height)};
}

// std::fmin and std::fmax take the other operand when one is NaN.
double clamp_between(double low, double value, double high) {
  return std::fmax(low, std::fmin(value, high));
}

}  // namespace

std::uint32_t saturating_u32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::int32_t rounded_i32(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

PhysicalPosition place_window(const PlacementInput& input) {
  const double s = input.scale.value_or(1.0);
  double w = 0;
  double h = 0;
  if (input.outer_size) {
    w = input.outer_size->width;
    h = input.outer_size->height;
  } else {
    w = saturating_u32(WIDGET_WIDTH * s);
    h = saturating_u32(WIDGET_HEIGHT * s);
  }
  const double m = MARGIN * s;
  const Box fallback{0, 0, FALLBACK_MONITOR_WIDTH * s, FALLBACK_MONITOR_HEIGHT * s};

  double px = 0;
  double py = 0;
  if (input.anchor) {
    const Box a = to_pixels(*input.anchor, s);
    const double cx = a.x + a.width * 0.5;
    const double cy = a.y + a.height * 0.5;
    std::optional<Monitor> found;
    if (input.monitor_at) found = input.monitor_at(cx, cy);
    if (!found) found = input.current_monitor;
    const Box mon = found ? to_box(*found) : fallback;

    px = clamp_between(mon.x + m, cx - w * 0.5, mon.x + mon.width - w - m);
    if (cy < mon.y + mon.height * 0.5) {
      py = a.y + a.height + m * 0.5;
    } else {
      py = a.y - h - m;
    }
    py = clamp_between(mon.y + m, py, mon.y + mon.height - h - m);
  } else {
    const Box mon = input.current_monitor ? to_box(*input.current_monitor) : fallback;
    px = mon.x + mon.width - w - 2 * m;
    py = mon.y + TOP_OFFSET * s;
  }
  return {rounded_i32(px), rounded_i32(py)};
}

}  // namespace velloran
