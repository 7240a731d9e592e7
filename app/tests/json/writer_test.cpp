#include <velloran/json_writer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace velloran {
namespace {

template <class F>
struct FloatCase {
  F value;
  const char* text;
};

template <class F>
bool same_bits(F a, F b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

using F32 = std::numeric_limits<float>;
using F64 = std::numeric_limits<double>;

TEST(FormatF32, ShortestTextInThePlainOrExponentForm) {
  const FloatCase<float> cases[] = {
      {0.8f, "0.8"},
      {0.45f, "0.45"},
      {1.0f, "1.0"},
      {1.5f, "1.5"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-2.5f, "-2.5"},
      {100.0f, "100.0"},
      {123456.79f, "123456.79"},
      // The plain range starts at 1e-6 and ends below 1e13.
      {1e-6f, "0.000001"},
      {1.5e-6f, "0.0000015"},
      {9.99999e-7f, "9.99999e-7"},
      {2.5e-7f, "2.5e-7"},
      {9.999999e12f, "9999999000000.0"},
      {1e13f, "1e+13"},
      {-1e13f, "-1e+13"},
      {F32::max(), "3.4028235e+38"},
      {F32::lowest(), "-3.4028235e+38"},
      {F32::min(), "1.1754944e-38"},
      {F32::denorm_min(), "1e-45"},
      {3e-44f, "3e-44"},
  };
  for (const auto& c : cases) {
    const std::string text = format_f32(c.value);
    EXPECT_EQ(text, c.text) << c.text;
    EXPECT_TRUE(same_bits(std::strtof(text.c_str(), nullptr), c.value)) << text;
  }
}

TEST(FormatF64, ShortestTextInThePlainOrExponentForm) {
  const FloatCase<double> cases[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.5, "-0.5"},
      {123.456, "123.456"},
      {static_cast<double>(0.8f), "0.800000011920929"},
      // The plain range starts at 1e-5 and ends below 1e16.
      {1e-5, "0.00001"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {2.5e-7, "2.5e-7"},
      {F64::max(), "1.7976931348623157e+308"},
      {F64::min(), "2.2250738585072014e-308"},
      {F64::denorm_min(), "5e-324"},
      {-F64::denorm_min(), "-5e-324"},
  };
  for (const auto& c : cases) {
    const std::string text = format_f64(c.value);
    EXPECT_EQ(text, c.text) << c.text;
    EXPECT_TRUE(same_bits(std::strtod(text.c_str(), nullptr), c.value)) << text;
  }
}

TEST(FormatFloats, NonFiniteValuesAreNull) {
  for (float f : {F32::infinity(), -F32::infinity(), F32::quiet_NaN()}) {
    EXPECT_EQ(format_f32(f), "null");
  }
  for (double d : {F64::infinity(), -F64::infinity(), F64::quiet_NaN()}) {
    EXPECT_EQ(format_f64(d), "null");
  }
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(json_string("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(json_string("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(json_string(std::string("\x00\x01\x1f", 3)), R"("\u0000\u0001\u001f")");
  // Everything else goes through unchanged, UTF-8 and DEL included.
  EXPECT_EQ(json_string("\x7f é ♪ /"), "\"\x7f é ♪ /\"");
}

TEST(JsonWriter, CompactFormHasNoWhiteSpace) {
  JsonWriter w;
  w.begin_object();
  w.key("a").value(true);
  w.key("b").begin_array().value(std::int32_t{-3}).value(std::uint64_t{18446744073709551615u})
      .null().begin_object().end_object().begin_array().end_array().end_array();
  w.key("c").value(0.8f);
  w.key("d").value(0.0);
  w.key("e\n").value("x");
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"a":true,"b":[-3,18446744073709551615,null,{},[]],"c":0.8,"d":0.0,"e\n":"x"})");
}

TEST(JsonWriter, IndentedFormPutsEachMemberOnALine) {
  JsonWriter w(JsonWriter::Form::Indented);
  w.begin_object();
  w.key("a").value(false);
  w.key("b").begin_array().value(std::int32_t{1}).begin_object().end_object().end_array();
  w.key("c").begin_object().key("d").null().end_object();
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"a\": false,\n  \"b\": [\n    1,\n    {}\n  ],\n"
                      "  \"c\": {\n    \"d\": null\n  }\n}");
}

}  // namespace
}  // namespace velloran
