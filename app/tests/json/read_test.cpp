#include "json/read.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace velloran {
namespace {

using namespace std::string_literals;

// Texts and what they read as, in compact form; none for a text that is refused.
TEST(JsonText, IsOneStrictValueWithOnlyWhiteSpaceAround) {
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> read;
  } cases[] = {
      {"nothing", "", std::nullopt},
      {"only white space", " \t\r\n", std::nullopt},
      {"the four white spaces around", " \t\r\n[1] \t\r\n", "[1]"},
      {"a form feed", "\f[1]", std::nullopt},
      {"a vertical tab after", "[1]\v", std::nullopt},
      {"a byte-order mark", "\xEF\xBB\xBF[1]", std::nullopt},
      {"a NUL after the value", "[1]\0"s, std::nullopt},
      {"a NUL and more after the value", "{\"a\":1}\0{\"b\":2}"s, std::nullopt},
      {"a second value", "[1] [2]", std::nullopt},
      {"a closing bracket too many", "[1]]", std::nullopt},
      {"a comment after", "[1] // x", std::nullopt},
      {"an unclosed array", "[1", std::nullopt},
      {"a trailing comma in an array", "[1,]", std::nullopt},
      {"a trailing comma in an object", R"({"a":1,})", std::nullopt},
      {"a key without value", R"({"a"})", std::nullopt},
      {"a bare key", "{a:1}", std::nullopt},
      {"no comma", "[1 2]", std::nullopt},
      {"a mismatched bracket", R"({"a":1])", std::nullopt},
      {"a repeated key kept in order", R"({"b":1,"a":2,"b":[3]})", R"({"b":1,"a":2,"b":[3]})"},
      {"nested empties", R"([{},[],{"":{}}])", R"([{},[],{"":{}}])"},
      {"literals", "[true,false,null]", "[true,false,null]"},
      {"a cut literal", "[tru]", std::nullopt},
      {"a literal with a capital", "True", std::nullopt},
      {"a literal running on", "nulll", std::nullopt},
      {"a leading zero", "01", std::nullopt},
      {"a negative leading zero", "[-01]", std::nullopt},
      {"a plus sign", "+1", std::nullopt},
      {"a point without digits after", "1.", std::nullopt},
      {"a point without digits before", ".5", std::nullopt},
      {"a lone minus", "-", std::nullopt},
      {"an exponent without digits", "[1e+]", std::nullopt},
      {"hexadecimal", "0x1", std::nullopt},
      {"infinity spelled out", "Infinity", std::nullopt},
      {"the escapes", R"("\"\\\/\b\f\n\r\t\u00e9\u00C9")", "\"\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xC3\x89\""},
      {"an escaped NUL", R"("\u0000")", R"("\u0000")"},
      {"a surrogate pair", R"("\ud83c\udfb5")", "\"\xF0\x9F\x8E\xB5\""},
      {"a lone high surrogate", R"("\ud83c")", std::nullopt},
      {"a high surrogate before a letter", R"("\ud83cx")", std::nullopt},
      {"a high surrogate before another escape", R"("\ud83c\u0041")", std::nullopt},
      {"a lone low surrogate", R"("\udfb5")", std::nullopt},
      {"an unknown escape", R"("\x41")", std::nullopt},
      {"a short unicode escape", R"("\u12")", std::nullopt},
      {"a raw tab in a string", "\"a\tb\"", std::nullopt},
      {"a raw NUL in a string", "\"a\0b\""s, std::nullopt},
      {"an unclosed string", "\"abc", std::nullopt},
      {"two-, three- and four-byte UTF-8", "\"\xC3\xA9\xE2\x99\xAA\xF0\x9F\x8E\xB5\x7F\"",
       "\"\xC3\xA9\xE2\x99\xAA\xF0\x9F\x8E\xB5\x7F\""},
      {"a cut UTF-8 sequence", "\"\xE2\x99\"", std::nullopt},
      {"a lone continuation byte", "\"\x80\"", std::nullopt},
      {"an overlong two-byte form", "\"\xC0\xAF\"", std::nullopt},
      {"an overlong three-byte form", "\"\xE0\x80\xAF\"", std::nullopt},
      {"an encoded surrogate", "\"\xED\xA0\x80\"", std::nullopt},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", std::nullopt},
      {"a byte that UTF-8 never uses", "\"\xFF\"", std::nullopt},
      {"bad UTF-8 in a key", "{\"\xC3\":1}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.text);
    EXPECT_EQ(value.transform([](const JsonValue& v) { return v.dump(); }), c.read) << c.what;
  }
}

TEST(JsonText, DeepNestingIsReadWithoutRecursion) {
  constexpr std::size_t depth = 200000;
  const auto value = parse_json(std::string(depth, '[') + std::string(depth, ']'));
  ASSERT_TRUE(value.has_value());
  EXPECT_TRUE(value->is_array());
  EXPECT_FALSE(parse_json(std::string(depth, '[') + std::string(depth - 1, ']')).has_value());
}

// Integers that fit 64 bits stay integers, as the JSON library keeps them; every other
// number is a double, an infinity beyond the double range.
TEST(JsonText, NumbersKeepTheirKind) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    JsonValue::value_t type;
    double value;
  } cases[] = {
      {"0", JsonValue::value_t::number_unsigned, 0.0},
      {"-0", JsonValue::value_t::number_integer, 0.0},
      {"18446744073709551615", JsonValue::value_t::number_unsigned, 18446744073709551615.0},
      {"18446744073709551616", JsonValue::value_t::number_float, 18446744073709551616.0},
      {"-9223372036854775808", JsonValue::value_t::number_integer, -9223372036854775808.0},
      {"-9223372036854775809", JsonValue::value_t::number_float, -9223372036854775809.0},
      {"-0.0", JsonValue::value_t::number_float, -0.0},
      {"2.5E-3", JsonValue::value_t::number_float, 0.0025},
      {"1e2", JsonValue::value_t::number_float, 100.0},
      {"1e400", JsonValue::value_t::number_float, inf},
      {"-1e400", JsonValue::value_t::number_float, -inf},
      {"-1e-400", JsonValue::value_t::number_float, -0.0},
  };
  for (const auto& c : cases) {
    const auto value = parse_json(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(value->type(), c.type) << c.text;
    const double read = value->get<double>();
    EXPECT_EQ(read, c.value) << c.text;
    EXPECT_EQ(std::signbit(read), std::signbit(c.value)) << c.text;
  }
}

}  // namespace
}  // namespace velloran
