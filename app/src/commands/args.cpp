#include "args.h"

#include <array>
#include <cmath>

#include <velloran/json_writer.h>

namespace velloran::args {
namespace {

using json = JsonValue;

std::string dumped(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "the string " + dumped(value);
    case json::value_t::number_float:
      // JSON has no text for an infinity; the reader makes one of a number beyond a double.
      if (!std::isfinite(value.get<double>())) return "a number beyond the range of a double";
      return "the number " + dumped(value);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "the number " + dumped(value);
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    default:
      return "raw bytes";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + kind_of(value) + ", expected " + std::string(expected);
}

constexpr std::string_view NOT_JSON = "the payload is not JSON";

// The member, none when the payload is not an object or lacks it.
const json* member(const json& payload, std::string_view name) {
  if (!payload.is_object()) return nullptr;
  const auto it = payload.find(name);
  return it == payload.end() ? nullptr : &*it;
}

std::expected<const json*, std::string> required(Payload payload, std::string_view name) {
  if (payload == nullptr) return std::unexpected(std::string(NOT_JSON));
  const json* value = member(*payload, name);
  if (value == nullptr) return std::unexpected("missing member " + json_string(name));
  return value;
}

template <std::size_t N>
std::string name_list(const std::array<std::string_view, N>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += json_string(names[i]);
  }
  return out;
}

// A name given as a string or as an object whose one member it names, holding null.
template <class T, std::size_t N, class FromName>
std::expected<T, std::string> read_named(const json& value,
                                         const std::array<std::string_view, N>& names,
                                         std::string_view what, FromName from_name) {
  const auto unknown = [&](const std::string& name) {
    return std::unexpected("unknown " + std::string(what) + " " + json_string(name) +
                           ", expected " + name_list(names));
  };
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (auto found = from_name(name)) return *found;
    return unknown(name);
  }
  if (value.is_object()) {
    if (value.size() != 1) {
      return std::unexpected("expected an object with one member, found " +
                             std::to_string(value.size()) + " members");
    }
    const auto first = value.begin();
    const std::string& name = first.key();
    const json& inner = first.value();
    const auto found = from_name(name);
    if (!found) return unknown(name);
    if (!inner.is_null())
      return std::unexpected(invalid_type(inner, "null for " + json_string(name)));
    return *found;
  }
  return std::unexpected(invalid_type(value, "a " + std::string(what) + " name"));
}

constexpr std::array<std::string_view, 2> LAYOUT_NAMES = {"melodic", "chromatic"};
constexpr std::array<std::string_view, 8> STYLE_NAMES = {
    "classical", "waltz", "jazz", "orchestral", "epic", "ambient", "lofi", "acoustic"};

}  // namespace

std::expected<bool, std::string> read_bool(Payload payload, std::string_view name) {
  auto value = required(payload, name);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return std::unexpected(invalid_type(**value, "a boolean"));
  return (*value)->get<bool>();
}

std::expected<std::string, std::string> read_text(Payload payload, std::string_view name) {
  auto value = required(payload, name);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(invalid_type(**value, "a string"));
  return (*value)->get<std::string>();
}

std::expected<float, std::string> read_number(Payload payload, std::string_view name) {
  auto value = required(payload, name);
  if (!value) return std::unexpected(value.error());
  if (const auto number = json_to_f32(**value)) return *number;
  return std::unexpected(invalid_type(**value, "a number"));
}

std::expected<Layout, std::string> read_layout(Payload payload, std::string_view name) {
  auto value = required(payload, name);
  if (!value) return std::unexpected(value.error());
  return read_named<Layout>(**value, LAYOUT_NAMES, "layout", layout_from_name);
}

std::expected<std::optional<Style>, std::string> read_style(Payload payload,
                                                            std::string_view name) {
  if (payload == nullptr) return std::unexpected(std::string(NOT_JSON));
  const json* value = member(*payload, name);
  if (value == nullptr || value->is_null()) return std::optional<Style>{};
  auto style = read_named<Style>(*value, STYLE_NAMES, "style", style_from_name);
  if (!style) return std::unexpected(style.error());
  return std::optional<Style>(*style);
}

}  // namespace velloran::args
