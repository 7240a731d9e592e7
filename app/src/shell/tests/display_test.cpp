/*
 * Runs prepare_display over a table of environments and compares the QT_QPA_PLATFORM it leaves
 * behind, or the error it returns. An Xvfb server provides an X display that can be opened, and a
 * bare listening Unix socket passes for a Wayland compositor. Each row sets all three variables
 * afresh before the call.
 */
#include "display.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "xvfb.h"

namespace velloran {
namespace {

// An unset value and an empty string are different inputs here, and the table has rows for both.
struct Env {
  std::optional<std::string> display, wayland, platform;
};

// Absent values are removed, not skipped. Otherwise the platform chosen in one row would still be
// set in the next.
void apply(const Env& env) {
  const auto put = [](const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  };
  put("DISPLAY", env.display);
  put("WAYLAND_DISPLAY", env.wayland);
  put("QT_QPA_PLATFORM", env.platform);
}

std::string platform() {
  const char* value = std::getenv("QT_QPA_PLATFORM");
  return value ? value : "";
}

TEST(PrepareDisplayTest, PicksXWaylandWhereItIsThereAndSaysWhyWhereNothingIs) {
  testing::XvfbServer xvfb;
  char pattern[] = "/tmp/velloran-display-XXXXXX";
  const std::filesystem::path runtime = mkdtemp(pattern);
  // A Wayland display name such as wayland-0 is looked up in this folder, so the test never meets
  // the user's own compositor.
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // A Wayland compositor's socket, as far as a connect can tell.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(address.sun_path, (runtime / "wayland-0").c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Nothing accepts these connections. A connect succeeds as soon as it is queued, so the backlog
  // must have room for the rows that reach this socket.
  ASSERT_EQ(listen(listener, 4), 0);

  // A working X display wins even when wayland was asked for. Wayland is taken when DISPLAY is
  // unset or cannot be opened, even over a preset xcb. A preset offscreen passes with no display
  // at all, and empty names count as unset. The rows with :999 need that display number to be
  // free.
  const struct {
    Env env;
    std::optional<std::string> error;  // none: a display was found
    std::string platform;              // QT_QPA_PLATFORM afterwards
  } cases[] = {
      {{xvfb.display(), std::nullopt, std::nullopt}, std::nullopt, "xcb"},
      {{xvfb.display(), "wayland-0", "wayland"}, std::nullopt, "xcb"},
      {{std::nullopt, "wayland-0", "xcb"}, std::nullopt, "wayland"},
      {{":999", "wayland-0", std::nullopt}, std::nullopt, "wayland"},
      {{std::nullopt, std::nullopt, "offscreen"}, std::nullopt, "offscreen"},
      {{std::nullopt, std::nullopt, std::nullopt},
       "no display: neither DISPLAY nor WAYLAND_DISPLAY is set", ""},
      {{"", "", std::nullopt}, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set", ""},
      {{":999", std::nullopt, std::nullopt}, "cannot open the X display :999", ""},
      {{std::nullopt, "wayland-9", std::nullopt}, "cannot reach the Wayland display wayland-9", ""},
  };
  for (const auto& c : cases) {
    apply(c.env);
    const auto result = prepare_display();
    const std::string where = c.env.display.value_or("-") + " " + c.env.wayland.value_or("-") + " " +
                              c.env.platform.value_or("-");
    if (c.error) {
      // Stops at once on an unexpected success, because there would be no error to read below.
      ASSERT_FALSE(result) << where;
      EXPECT_EQ(result.error(), *c.error) << where;
    } else {
      // The message is built only when the check fails, so error() is not called on a success.
      EXPECT_TRUE(result) << where << ": " << result.error();
      EXPECT_EQ(platform(), c.platform) << where;
    }
  }
  close(listener);
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace velloran
