#pragma once

// What the commands reach outside the program.

#include <filesystem>

namespace velloran {

// Starts `xdg-open` on `target` without waiting for it; a failure to start is dropped.
// It inherits the standard input, output and error.
void open_in_desktop(const std::filesystem::path& target);

}  // namespace velloran
