#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "desktop.h"
#include "program.h"

namespace velloran::testing {
namespace {

using namespace std::chrono_literals;

bool widget_shown(const Desktop& desktop) { return widget_geometry(desktop).has_value(); }

// Focus loss hides the widget; a second launch hands over, ends with 0 and shows it again.
TEST(InstanceE2eTest, FocusLossHidesAndASecondLaunchShowsTheRunningWidget) {
  Desktop desktop;
  Program first(desktop);
  ASSERT_TRUE(wait_until([&] { return widget_shown(desktop); }, 15s)) << first.output();
  {
    FocusThief thief(desktop);
    EXPECT_TRUE(wait_until([&] { return !widget_shown(desktop); }, 5s)) << "focus loss did not hide it";
  }
  Program second(desktop, {.args = {"--some", "argument"}});
  EXPECT_EQ(second.wait_exit(), 0) << second.output();
  EXPECT_TRUE(wait_until([&] { return widget_shown(desktop); }, 5s));
  EXPECT_TRUE(first.running());
  // The second launch started nothing of its own.
  EXPECT_EQ(first.log().find("starting Velloran"), first.log().rfind("starting Velloran"));
}

// With VELLORAN_PIN the widget stays open when something else takes the focus.
TEST(InstanceE2eTest, APinnedWidgetStaysOpenWithoutTheFocus) {
  Desktop desktop;
  Program program(desktop, {.env = {{"VELLORAN_PIN", ""}}});
  ASSERT_TRUE(wait_until([&] { return widget_shown(desktop); }, 15s)) << program.output();
  FocusThief thief(desktop);
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(widget_shown(desktop));
}

// A login launch of a user who has seen the welcome keeps the widget hidden.
TEST(InstanceE2eTest, ALoginLaunchOfAWelcomedUserStaysInTheTray) {
  Desktop desktop;
  std::ofstream(desktop.data_dir() / "settings.json") << R"({"welcomed": true, "autostart_set": true})";
  Program program(desktop, {.args = {"--autostart"}});
  ASSERT_TRUE(program.wait_for_log("keyboard listener installed")) << program.output();
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(widget_shown(desktop));
  EXPECT_TRUE(program.running());
}

// A run that was killed leaves its socket and lock behind; the next launch takes them over
// and is then the instance later launches hand over to.
TEST(InstanceE2eTest, TheSocketOfAKilledRunIsTakenOver) {
  Desktop desktop;
  {
    Program crashed(desktop);
    ASSERT_TRUE(crashed.wait_for_log("keyboard listener installed")) << crashed.output();
    crashed.signal(SIGKILL);
    ASSERT_EQ(crashed.wait_exit(), -SIGKILL);
  }
  ASSERT_TRUE(std::filesystem::exists(desktop.runtime_dir() / "velloran.sock"));
  std::filesystem::remove(desktop.data_dir() / "velloran.log");
  Program next(desktop);
  ASSERT_TRUE(next.wait_for_log("keyboard listener installed")) << next.output();
  Program second(desktop);
  EXPECT_EQ(second.wait_exit(), 0) << second.output();
  EXPECT_TRUE(next.running());
  // Only the runtime folder holds the socket, and only its owner may use it.
  const auto perms = std::filesystem::status(desktop.runtime_dir() / "velloran.sock").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

}  // namespace
}  // namespace velloran::testing
