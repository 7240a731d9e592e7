/*
 * Parses JSON text into a tree that keeps repeated members, and converts its numbers to narrower
 * types. The parser's events drive KeepingBuilder: a stack of open containers tells where the next
 * value goes, and a member's key waits until its value arrives. The converters answer none for a
 * value of the wrong kind instead of throwing.
 */
#include "json_read.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velloran {

namespace {

// Builds the value as nlohmann's own DOM parser would, except that a repeated key adds a
// member instead of replacing the earlier one.
class KeepingBuilder : public nlohmann::json_sax<JsonValue> {
 public:
  bool null() override { return put(JsonValue(nullptr)); }
  bool boolean(bool b) override { return put(JsonValue(b)); }
  bool number_integer(number_integer_t n) override { return put(JsonValue(n)); }
  bool number_unsigned(number_unsigned_t n) override { return put(JsonValue(n)); }
  bool number_float(number_float_t d, const string_t&) override { return put(JsonValue(d)); }
  bool string(string_t& s) override { return put(JsonValue(std::move(s))); }
  // JSON text has no binary values; false would stop the parse.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(JsonValue::object()); }
  bool key(string_t& k) override {
    // Waits for place(), which takes it as soon as the value starts. A container's own key is
    // therefore gone before its first inner key arrives.
    keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonValue::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::optional<JsonValue> result;

 private:
  // Adds `v` to the open container (or makes it the result); gives a pointer to where
  // it now lives.
  JsonValue* place(JsonValue v) {
    if (stack_.empty()) {
      result = std::move(v);
      return &*result;
    }
    JsonValue& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // Appending to the vector under the ordered map skips the lookup by key, so {"a":1,"a":2}
    // keeps both members.
    auto& members = static_cast<JsonValue::object_t::Container&>(
        top.get_ref<JsonValue::object_t&>());
    members.emplace_back(std::move(keys_.back()), std::move(v));
    keys_.pop_back();
    return &members.back().second;
  }

  bool put(JsonValue v) {
    place(std::move(v));
    return true;
  }
  bool open(JsonValue v) {
    // The pointer stays valid because the parent gets no further element, and so cannot
    // reallocate, until this child is closed.
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<JsonValue*> stack_;
  std::vector<std::string> keys_;
};

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text) {
  // The library would skip a leading byte-order mark by itself, so it has to be refused
  // beforehand.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  KeepingBuilder builder;
  const bool ok = JsonValue::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return std::nullopt;
  return std::move(builder.result);
}

std::optional<float> json_to_f32(const JsonValue& value) {
  // Integers go straight to float and are rounded once; a detour through double could round twice.
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? static_cast<float>(value.get<std::uint64_t>())
                                      : static_cast<float>(value.get<std::int64_t>());
  }
  if (!value.is_number_float()) return std::nullopt;
  const double d = value.get<double>();
  constexpr double max = std::numeric_limits<float>::max();
  // Half a unit in the last place above the largest float: from there on, rounding to
  // nearest gives infinity.
  const double limit = max + std::ldexp(1.0, 103);
  if (std::fabs(d) >= limit) return std::copysign(std::numeric_limits<float>::infinity(), d);
  // Values in this narrow gap round down to the largest float, as 3.4028235e38 does, while 1e39
  // has already become infinite above.
  if (std::fabs(d) > max) return static_cast<float>(std::copysign(max, d));
  return static_cast<float>(d);
}

std::optional<std::int32_t> json_to_i32(const JsonValue& value) {
  // is_number_integer is also true for unsigned values, so this test must come first. Comparing as
  // unsigned keeps a number above the signed 64-bit range from turning negative.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(n);
  }
  // 1.0 and 1e3 are stored as floats and end here.
  return std::nullopt;
}

}  // namespace velloran
