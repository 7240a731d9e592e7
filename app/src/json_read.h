#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velloran {

// A parsed JSON value whose objects keep every member in text order, a key given twice
// included, so that readers can refuse repeated keys they know.
using JsonValue = nlohmann::ordered_json;

// One strict JSON value (RFC 8259) with nothing but white space around it; none when
// the text is anything else (a byte-order mark included).
std::optional<JsonValue> parse_json(std::string_view text);

// A JSON number as a float; magnitudes beyond the float range become infinite.
std::optional<float> json_to_f32(const JsonValue& value);

// A JSON integer (no fraction, no exponent) within the 32-bit signed range.
std::optional<std::int32_t> json_to_i32(const JsonValue& value);

}  // namespace velloran
