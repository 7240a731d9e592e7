#include <velloran/folders.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velloran {

namespace {

constexpr char APP_FOLDER[] = "velloran";

std::expected<std::filesystem::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::unexpected(std::string("could not find the home folder"));
}

std::expected<std::filesystem::path, std::string> xdg_base(const char* variable,
                                                           const char* under_home) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path base(value);
    if (base.is_absolute()) return base;
  }
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / under_home;
}

std::expected<std::filesystem::path, std::string> app_folder(
    std::expected<std::filesystem::path, std::string> base) {
  if (!base) return base;
  return *base / APP_FOLDER;
}

}  // namespace

std::expected<std::filesystem::path, std::string> xdg_config_home() {
  return xdg_base("XDG_CONFIG_HOME", ".config");
}

std::expected<std::filesystem::path, std::string> xdg_data_dir() {
  return app_folder(xdg_base("XDG_DATA_HOME", ".local/share"));
}

std::expected<std::filesystem::path, std::string> xdg_config_dir() {
  return app_folder(xdg_config_home());
}

}  // namespace velloran
