#pragma once

#include <string_view>

namespace velloran {

// A programming error: writes the message and a newline to stderr and aborts.
[[noreturn]] void fatal(std::string_view message);

}  // namespace velloran
