#include <velloran/folders.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velloran {
namespace {

void set(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

TEST(XdgFolders, FollowTheVariablesOrTheHomeFolder) {
  const struct {
    std::optional<std::string> data_home;
    std::optional<std::string> config_home;
    const char* data;
    const char* config;
  } cases[] = {
      {std::nullopt, std::nullopt, "/home/ada/.local/share/velloran", "/home/ada/.config/velloran"},
      {"/x/data", "/x/config", "/x/data/velloran", "/x/config/velloran"},
      {"", "", "/home/ada/.local/share/velloran", "/home/ada/.config/velloran"},
      {"relative", "also/relative", "/home/ada/.local/share/velloran", "/home/ada/.config/velloran"},
  };
  const char* home = std::getenv("HOME");
  const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
  ::setenv("HOME", "/home/ada", 1);
  for (const auto& c : cases) {
    set("XDG_DATA_HOME", c.data_home);
    set("XDG_CONFIG_HOME", c.config_home);
    EXPECT_EQ(xdg_data_dir(), std::filesystem::path(c.data));
    EXPECT_EQ(xdg_config_dir(), std::filesystem::path(c.config));
  }
  set("HOME", saved_home);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(XdgFolders, WithoutHomeThePasswordEntryCounts) {
  const char* home = std::getenv("HOME");
  const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  auto data = xdg_data_dir();
  set("HOME", saved_home);
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_TRUE(data->is_absolute());
  EXPECT_EQ(data->filename(), "velloran");
}

}  // namespace
}  // namespace velloran
