#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace velloran {

// The per-application folders of the XDG base directories: $XDG_DATA_HOME/velloran
// (~/.local/share/velloran) for the log and $XDG_CONFIG_HOME/velloran (~/.config/velloran)
// for the settings. A variable that is empty or relative is ignored, as the XDG rules say.
// An error when no home folder can be found.
std::expected<std::filesystem::path, std::string> xdg_data_dir();
std::expected<std::filesystem::path, std::string> xdg_config_dir();
// The user's configuration folder itself, which also holds the autostart entries.
std::expected<std::filesystem::path, std::string> xdg_config_home();

}  // namespace velloran
