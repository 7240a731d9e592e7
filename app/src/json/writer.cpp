#include <velloran/json_writer.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace velloran {

namespace {

// Lays out the shortest round-trip digits of a finite value by the plain range
// [10^min_exp, 10^max_exp): `kk` is the decimal exponent with 10^(kk-1) <= |v| < 10^kk.
template <class F>
std::string format_float(F value, int min_exp, int max_exp) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0.0";

  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  // "d.ddde±x" or "de±x"
  const std::size_t e = sci.find('e');
  std::string digits;
  digits += sci[0];
  if (e > 1) digits.append(sci.substr(2, e - 2));
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp10);
  const int kk = exp10 + 1;
  const int length = static_cast<int>(digits.size());

  if (min_exp < kk && kk <= max_exp) {
    if (kk <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-kk), '0');
      out += digits;
    } else if (kk >= length) {
      out += digits;
      out.append(static_cast<std::size_t>(kk - length), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(kk));
      out += '.';
      out.append(digits, static_cast<std::size_t>(kk));
    }
    return out;
  }
  out += digits[0];
  if (length > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exp10 < 0 ? '-' : '+';
  out += std::to_string(std::abs(exp10));
  return out;
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20) {
          out += "\\u00";
          out += HEX[u >> 4];
          out += HEX[u & 0xF];
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
}

template <class N>
void append_integer(std::string& out, N n) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

}  // namespace

std::string format_f32(float value) { return format_float(value, -6, 13); }
std::string format_f64(double value) { return format_float(value, -5, 16); }

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_escaped(out, text);
  return out;
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  if (form_ == Form::Indented) {
    out_ += '\n';
    out_.append(2 * filled_.size(), ' ');
  }
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  filled_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool filled = filled_.back();
  filled_.pop_back();
  if (form_ == Form::Indented && filled) {
    out_ += '\n';
    out_.append(2 * filled_.size(), ' ');
  }
  out_ += bracket;
}

JsonWriter& JsonWriter::begin_object() {
  open('{');
  return *this;
}
JsonWriter& JsonWriter::end_object() {
  close('}');
  return *this;
}
JsonWriter& JsonWriter::begin_array() {
  open('[');
  return *this;
}
JsonWriter& JsonWriter::end_array() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_escaped(out_, name);
  out_ += form_ == Form::Indented ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}
JsonWriter& JsonWriter::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}
JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  append_escaped(out_, text);
  return *this;
}
JsonWriter& JsonWriter::text_or_null(std::optional<std::string_view> text) {
  return text ? value(*text) : null();
}
JsonWriter& JsonWriter::value(std::int64_t n) {
  before_value();
  append_integer(out_, n);
  return *this;
}
JsonWriter& JsonWriter::value(std::uint64_t n) {
  before_value();
  append_integer(out_, n);
  return *this;
}
JsonWriter& JsonWriter::value(float f) {
  before_value();
  out_ += format_f32(f);
  return *this;
}
JsonWriter& JsonWriter::value(double d) {
  before_value();
  out_ += format_f64(d);
  return *this;
}
JsonWriter& JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

}  // namespace velloran
