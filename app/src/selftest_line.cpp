#include <velloran/selftest.h>

#include <cmath>
#include <cstdio>

namespace velloran {
namespace {

void append_unicode_escape(std::string& out, std::uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", code);
  out += buf;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      append_unicode_escape(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the second block of control characters, in UTF-8.
      append_unicode_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string selftest_line(const AudioInfo& info, std::uint64_t callbacks, float level) {
  char level_text[64];
  if (std::isnan(level)) {
    std::snprintf(level_text, sizeof level_text, "NaN");
  } else {
    std::snprintf(level_text, sizeof level_text, "%.3f", static_cast<double>(level));
  }
  std::string line = "selftest: device=\"" + info.device + "\"";
  line += " rate=" + std::to_string(info.sample_rate);
  line += info.running ? " running=true" : " running=false";
  line += " callbacks=" + std::to_string(callbacks);
  line += " level_during_chord=";
  line += level_text;
  line += " error=";
  line += info.error ? "Some(" + debug_quoted(*info.error) + ")" : "None";
  return line;
}

}  // namespace velloran
