#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace velloran::evdev {

// The text of the last error; strerror's buffer is shared between threads, the error
// category's text is not.
inline std::string errno_text() { return std::error_code(errno, std::system_category()).message(); }

}  // namespace velloran::evdev
