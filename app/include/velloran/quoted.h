#pragma once

#include <string>
#include <string_view>

namespace velloran {

// `text` in double quotes for messages and the log: a backslash before each quote and
// backslash; tab, carriage return and line feed as \t, \r, \n; other control characters
// as \u{hex}; bytes that are not UTF-8 as \xHH.
std::string quoted_text(std::string_view text);

}  // namespace velloran
