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
// the text is anything else (a byte-order mark or a NUL byte included). Strings must be
// well-formed UTF-8. Nesting is bounded by memory only.
// An integer (no fraction, no exponent) that fits 64 bits is kept as an integer, unsigned
// unless negative; any other number as a double that narrows to the float nearest its
// text, an infinity beyond the double range.
std::optional<JsonValue> parse_json(std::string_view text);

// A JSON number as the float nearest it; magnitudes beyond the float range become infinite.
std::optional<float> json_to_f32(const JsonValue& value);

// A JSON integer (no fraction, no exponent) within the 32-bit signed range.
std::optional<std::int32_t> json_to_i32(const JsonValue& value);

}  // namespace velloran
