#pragma once

#include <optional>
#include <string>

namespace velloran {

// Whether the variable is set, to any value (the empty one included).
bool env_present(const char* name);
std::optional<std::string> env_value(const char* name);

}  // namespace velloran
