#pragma once

#include <expected>
#include <string>

namespace velloran {

// Checks that a display can be reached before Qt is started, which would abort without
// one, and picks Qt's X11 platform where XWayland is there: a Wayland client cannot place
// its own window. The error is the reason to show the user.
std::expected<void, std::string> prepare_display();

}  // namespace velloran
