#pragma once

// The one writer of the program's JSON texts: the compact form sent to the page and the
// indented form of settings.json, with the float and string rules both share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran {

// Shortest text that reads back as the same float: plain ("0.8", "1.0", "0.000001")
// for zero and magnitudes from 1e-6 below 1e13, else exponent form ("1e+13", "2.5e-7");
// "null" when not finite.
std::string format_f32(float value);
// The same for doubles, plain from 1e-5 below 1e16.
std::string format_f64(double value);

// `text` as a JSON string, quotes included.
std::string json_string(std::string_view text);

class JsonWriter {
 public:
  enum class Form {
    Compact,   // no white space at all
    Indented,  // members and elements on lines of their own, two spaces per level
  };

  explicit JsonWriter(Form form = Form::Compact) : form_(form) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The next member's key; the value follows.
  JsonWriter& key(std::string_view name);

  JsonWriter& null();
  JsonWriter& value(bool b);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  // The text, or null without one.
  JsonWriter& text_or_null(std::optional<std::string_view> text);
  JsonWriter& value(std::int64_t n);
  JsonWriter& value(std::uint64_t n);
  JsonWriter& value(std::int32_t n) { return value(static_cast<std::int64_t>(n)); }
  JsonWriter& value(std::uint32_t n) { return value(static_cast<std::uint64_t>(n)); }
  JsonWriter& value(float f);
  JsonWriter& value(double d);
  // A value already written by a JsonWriter, inserted as it is.
  JsonWriter& raw(std::string_view json);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);

  Form form_;
  std::string out_;
  // Per open container: whether it has an element yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

}  // namespace velloran
