#pragma once

#include <cstdint>
#include <optional>

namespace velloran::x11 {

// The macOS virtual key code of an X key code (the Linux input code plus 8), for the
// keys that have a `Key`; none for every other key.
std::optional<std::uint8_t> mac_key_code(unsigned x_key_code);

}  // namespace velloran::x11
