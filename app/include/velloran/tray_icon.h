#pragma once

#include <cstdint>
#include <span>

namespace velloran {

// The tray icon: a 64 x 64 RGBA PNG of two beamed eighth notes.
std::span<const std::uint8_t> tray_icon_png();

}  // namespace velloran
