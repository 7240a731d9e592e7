#pragma once

#include <optional>

#include <velloran/backing.h>
#include <velloran/layout.h>

#include "read.h"

namespace velloran {

// A layout as a name string, or as an object whose only member is named by it and holds
// null.
std::optional<Layout> json_layout(const JsonValue& value);

// A style the same way, or null for none; the outer none when the value is neither.
std::optional<std::optional<Style>> json_optional_style(const JsonValue& value);

}  // namespace velloran
