#pragma once

#include <cstdint>
#include <optional>

namespace velloran::linux_input {

// The macOS virtual key code of a Linux input key code (KEY_*), for the keys that have a
// `Key`; none for every other key. X servers number keys by these codes plus 8.
std::optional<std::uint8_t> mac_key_code(unsigned linux_code);

}  // namespace velloran::linux_input
