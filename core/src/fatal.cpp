/*
 * Writes the message by length, as a string_view may lack a terminator, then aborts.
 */
#include "fatal.h"

#include <cstdio>
#include <cstdlib>

namespace velloran {

void fatal(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace velloran
