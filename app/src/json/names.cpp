#include "names.h"

#include <string>
#include <utility>

namespace velloran {

namespace {

// The name a value gives: the string itself, or the key of a one-member object whose
// value is null.
std::optional<std::string> json_name(const JsonValue& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    return value.begin().key();
  }
  return std::nullopt;
}

}  // namespace

std::optional<Layout> json_layout(const JsonValue& value) {
  auto name = json_name(value);
  if (!name) return std::nullopt;
  return layout_from_name(*name);
}

std::optional<std::optional<Style>> json_optional_style(const JsonValue& value) {
  if (value.is_null()) return std::optional<std::optional<Style>>(std::in_place, std::nullopt);
  auto name = json_name(value);
  if (!name) return std::nullopt;
  auto style = style_from_name(*name);
  if (!style) return std::nullopt;
  return std::optional<Style>(*style);
}

}  // namespace velloran
