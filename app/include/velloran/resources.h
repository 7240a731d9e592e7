#pragma once

#include <filesystem>
#include <string_view>

namespace velloran {

class Shell;

// The resource at `relative` in the shell's resource folder when it is there, else in
// the resource folder staged by the build (not tested for existence).
std::filesystem::path resolve_resource(Shell& shell, std::string_view relative);

}  // namespace velloran
