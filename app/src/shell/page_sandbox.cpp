#include "page_sandbox.h"

#include <unistd.h>

#include <cstdlib>

namespace velloran {

std::optional<std::string> prepare_page_sandbox() {
  if (geteuid() != 0) return std::nullopt;
  // The page is our own, under its content security policy, and cannot navigate away: the
  // engine shows no outside content that the sandbox would keep in.
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  return std::string("the page runs without the web engine's sandbox because the user is root");
}

}  // namespace velloran
