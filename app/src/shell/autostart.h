#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace velloran {

// Start at login as an XDG autostart entry that runs the program with "--autostart".
class XdgAutostart {
 public:
  // `autostart_folder` is $XDG_CONFIG_HOME/autostart; `program` the program to start.
  XdgAutostart(std::filesystem::path autostart_folder, std::filesystem::path program);

  static std::filesystem::path default_folder();

  std::expected<void, std::string> enable() const;
  std::expected<void, std::string> disable() const;
  std::expected<bool, std::string> is_enabled() const;

  const std::filesystem::path& entry_path() const { return entry_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path entry_;
  std::filesystem::path program_;
};

// The desktop entry's Exec value for `program` followed by "--autostart".
std::string autostart_exec_line(const std::filesystem::path& program);

}  // namespace velloran
