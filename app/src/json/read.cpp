#include "read.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <locale.h>

namespace velloran {

namespace {

// `d` rounded to the nearest float, without the undefined conversion of a double beyond
// the float range.
float narrow(double d) {
  constexpr double max = std::numeric_limits<float>::max();
  // Half a unit in the last place above the largest float: from there on, rounding to
  // nearest gives infinity.
  constexpr double limit = max + 0x1p103;
  constexpr float inf = std::numeric_limits<float>::infinity();
  if (std::fabs(d) >= limit) return d < 0 ? -inf : inf;
  if (std::fabs(d) > max) return static_cast<float>(std::copysign(max, d));
  return static_cast<float>(d);
}

// Numbers are read in the C locale whatever the program's locale (Qt sets the user's),
// whose decimal point may be a comma.
locale_t c_numbers() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

// Length of the well-formed UTF-8 sequence that starts with the byte at `p`, 0x80 or
// above; 0 when it is not one (overlong forms, surrogates and code points beyond
// U+10FFFF included).
std::size_t utf8_length(const char* p, const char* end) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  const unsigned char lead = byte(0);
  std::size_t n = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return n;
}

void append_utf8(std::string& out, char32_t c) {
  const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

// One JSON text into a JsonValue, without recursion, so that nesting costs memory only.
class Reader {
 public:
  explicit Reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  std::optional<JsonValue> document() {
    JsonValue root;
    // The arrays and objects being filled, outermost first. Each lives in the one before
    // it, which takes no entry while it is open, so the pointers stay valid.
    std::vector<JsonValue*> open;
    JsonValue* slot = &root;
    for (;;) {
      skip_space();
      if (at('[') || at('{')) {
        const bool object = *at_++ == '{';
        *slot = object ? JsonValue::object() : JsonValue::array();
        skip_space();
        if (!take(object ? '}' : ']')) {
          open.push_back(slot);
          slot = entry(*slot);
          if (slot == nullptr) return std::nullopt;
          continue;
        }
      } else if (!scalar(*slot)) {
        return std::nullopt;
      }
      // A value is whole: close what ends after it, up to a container that goes on.
      for (;;) {
        skip_space();
        if (open.empty()) {
          if (at_ != end_) return std::nullopt;
          return root;
        }
        JsonValue& container = *open.back();
        if (take(',')) {
          slot = entry(container);
          if (slot == nullptr) return std::nullopt;
          break;
        }
        if (!take(container.is_object() ? '}' : ']')) return std::nullopt;
        open.pop_back();
      }
    }
  }

 private:
  bool at(char c) const { return at_ != end_ && *at_ == c; }

  bool take(char c) {
    if (!at(c)) return false;
    ++at_;
    return true;
  }

  bool take(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // Where the next entry of `container` goes: a new element, or for an object a new
  // member after its key and colon, even when the key is there already. Null when the
  // text holds no key there.
  JsonValue* entry(JsonValue& container) {
    if (container.is_array()) {
      auto& elements = container.get_ref<JsonValue::array_t&>();
      elements.emplace_back();
      return &elements.back();
    }
    skip_space();
    std::string key;
    if (!take('"') || !string_rest(key)) return nullptr;
    skip_space();
    if (!take(':')) return nullptr;
    // Straight into the member list: the map's own insert keeps one member a key.
    auto& members = static_cast<JsonValue::object_t::Container&>(
        container.get_ref<JsonValue::object_t&>());
    members.emplace_back(std::move(key), nullptr);
    return &members.back().second;
  }

  bool scalar(JsonValue& out) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '"': {
        ++at_;
        std::string text;
        if (!string_rest(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return take("true");
      case 'f':
        out = false;
        return take("false");
      case 'n':
        out = nullptr;
        return take("null");
      default:
        return number(out);
    }
  }

  // A byte that stands for itself in a string: ASCII, neither a control character, a
  // quote nor a backslash.
  static bool plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  }

  // The rest of a string after its opening quote, escapes decoded.
  bool string_rest(std::string& out) {
    for (;;) {
      const char* run = at_;
      while (at_ != end_ && plain(*at_)) ++at_;
      out.append(run, at_);
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        ++at_;
        if (!escape(out)) return false;
        continue;
      }
      if (c < 0x20) return false;
      const std::size_t n = utf8_length(at_, end_);
      if (n == 0) return false;
      out.append(at_, n);
      at_ += n;
    }
  }

  bool escape(std::string& out) {
    if (at_ == end_) return false;
    const char c = *at_++;
    switch (c) {
      case '"':
      case '\\':
      case '/': out += c; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    auto unit = hex4();
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
    char32_t code = *unit;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (!take("\\u")) return false;
      const auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, code);
    return true;
  }

  std::optional<char32_t> hex4() {
    if (end_ - at_ < 4) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(at_, at_ + 4, value, 16);
    if (error != std::errc{} || end != at_ + 4) return std::nullopt;
    at_ += 4;
    return static_cast<char32_t>(value);
  }

  std::size_t digits() {
    const char* start = at_;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    return static_cast<std::size_t>(at_ - start);
  }

  bool number(JsonValue& out) {
    const char* start = at_;
    const bool negative = take('-');
    // No leading zeros: a 0 is the whole integer part.
    if (!take('0')) {
      if (at_ == end_ || *at_ < '1' || *at_ > '9') return false;
      digits();
    }
    bool whole = true;
    if (take('.')) {
      whole = false;
      if (digits() == 0) return false;
    }
    if (take('e') || take('E')) {
      whole = false;
      if (!take('+')) take('-');
      if (digits() == 0) return false;
    }
    if (whole && integer(start, negative, out)) return true;
    return floating(std::string(start, at_), out);
  }

  // An integer that fits 64 bits, kept as one: unsigned unless negative.
  bool integer(const char* start, bool negative, JsonValue& out) const {
    if (negative) {
      std::int64_t n = 0;
      const auto [end, error] = std::from_chars(start, at_, n);
      if (error != std::errc{} || end != at_) return false;
      out = n;
    } else {
      std::uint64_t n = 0;
      const auto [end, error] = std::from_chars(start, at_, n);
      if (error != std::errc{} || end != at_) return false;
      out = n;
    }
    return true;
  }

  // The double nearest `text` (an infinity beyond the double range), unless that double
  // falls on a tie between two floats and rounds to the one farther from the text: then
  // the float nearest the text, which a double holds exactly. Narrowing the stored value
  // so always gives the float nearest the text, rounded once.
  static bool floating(const std::string& text, JsonValue& out) {
    const locale_t c = c_numbers();
    if (c == locale_t{}) return false;
    const double d = strtod_l(text.c_str(), nullptr, c);
    const float f = strtof_l(text.c_str(), nullptr, c);
    out = narrow(d) == f ? d : static_cast<double>(f);
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

std::optional<JsonValue> parse_json(std::string_view text) { return Reader(text).document(); }

std::optional<float> json_to_f32(const JsonValue& value) {
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? static_cast<float>(value.get<std::uint64_t>())
                                      : static_cast<float>(value.get<std::int64_t>());
  }
  if (!value.is_number_float()) return std::nullopt;
  return narrow(value.get<double>());
}

std::optional<std::int32_t> json_to_i32(const JsonValue& value) {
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
  return std::nullopt;
}

}  // namespace velloran
