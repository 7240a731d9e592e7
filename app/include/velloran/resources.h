#pragma once

#include <filesystem>
#include <string_view>

namespace velloran {

class Shell;

// The resource at `relative` in the shell's resource folder when it is there, else in
// the resource folder staged by the build (not tested for existence).
std::filesystem::path resolve_resource(Shell& shell, std::string_view relative);

// The resource folder staged in the build tree, fixed when the program is built. Kept in
// a file of its own so that a test program can link a folder of its own instead.
std::filesystem::path staged_resource_dir();

}  // namespace velloran
