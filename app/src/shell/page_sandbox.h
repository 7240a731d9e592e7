#pragma once

#include <optional>
#include <string>

namespace velloran {

// The web engine will not start as root with its sandbox on. For a root process this turns
// the sandbox off, before Qt is started, and gives the line the log should hold about it;
// for anyone else it changes nothing and gives none.
std::optional<std::string> prepare_page_sandbox();

}  // namespace velloran
