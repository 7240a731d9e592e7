#include <velloran/quoted.h>

#include <cstdint>

namespace velloran {

namespace {

constexpr char HEX[] = "0123456789abcdef";
constexpr char UPPER_HEX[] = "0123456789ABCDEF";

void append_code_escape(std::string& out, std::uint32_t code) {
  out += "\\u{";
  bool started = false;
  for (int shift = 20; shift >= 0; shift -= 4) {
    const auto digit = (code >> shift) & 0xF;
    if (digit != 0 || started || shift == 0) {
      out += HEX[digit];
      started = true;
    }
  }
  out += '}';
}

// Length of the well-formed UTF-8 sequence at the start of `s` and its code point; 0
// when the bytes there are not one.
std::size_t utf8_sequence(std::string_view s, std::uint32_t& code) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  std::uint32_t min;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, code = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, code = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, code = b0 & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3Fu);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    std::uint32_t code = 0;
    const std::size_t len = utf8_sequence(text, code);
    if (len == 0) {
      const auto b = static_cast<unsigned char>(text[0]);
      out += "\\x";
      out += UPPER_HEX[b >> 4];
      out += UPPER_HEX[b & 0xF];
      text.remove_prefix(1);
      continue;
    }
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
          append_code_escape(out, code);
        } else {
          out.append(text.substr(0, len));
        }
    }
    text.remove_prefix(len);
  }
  out += '"';
  return out;
}

}  // namespace velloran
