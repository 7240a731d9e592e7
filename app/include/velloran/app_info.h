#pragma once

#include <string_view>

namespace velloran {

inline constexpr std::string_view PRODUCT_NAME = "Velloran";
inline constexpr std::string_view VERSION = "0.1.0";

// The running system's name: "linux", "macos", ...
std::string_view platform_name();

}  // namespace velloran
