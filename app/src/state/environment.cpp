#include "environment.h"

#include <cstdlib>

namespace velloran {

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace velloran
