#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "desktop.h"
#include "program.h"

namespace velloran::testing {
namespace {

using namespace std::chrono_literals;

constexpr char UNSANDBOXED[] = "the page runs without the web engine's sandbox because the user is root";

// The log lines of a start, in order.
TEST(StartupE2eTest, StartsWithItsLogLinesAndQuitsOnSigterm) {
  Desktop desktop;
  Program program(desktop);
  ASSERT_TRUE(program.wait_for_log("keyboard listener installed")) << program.log() << program.output();
  const std::string log = program.log();
  const std::regex lines(
      std::string("^[0-9]+ starting Velloran 0\\.1\\.0 on linux\n") +
      (geteuid() == 0 ? "[0-9]+ " + std::string(UNSANDBOXED) + "\n" : "") +
      "[0-9]+ loaded SoundFont and [0-9]+ pieces\n"
      "[0-9]+ keyboard listener installed\n");
  EXPECT_TRUE(std::regex_search(log, lines)) << log;
  // The first start makes its login entry and saves that it did, after the listener's line.
  EXPECT_TRUE(wait_until(
      [&] { return std::filesystem::exists(desktop.data_dir() / "settings.json"); }, 5s));
  EXPECT_TRUE(std::filesystem::exists(desktop.config_home() / "autostart/Velloran.desktop"));

  // A session ends tray programs with SIGTERM at logout: the same exit as "Quit".
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait_exit(), 0) << program.output();
  EXPECT_TRUE(program.log().ends_with(" exiting\n")) << program.log();
}

// Root's desktop (containers, kiosks, development machines): the web engine would refuse
// to start sandboxed, so the program turns its sandbox off by itself and says so.
TEST(StartupE2eTest, AsRootStartsWithoutTheEnginesSandboxAndSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Desktop desktop;
  // The desktop's environment leaves the engine's own switch out.
  Program program(desktop);
  ASSERT_TRUE(wait_until([&] { return widget_geometry(desktop).has_value(); }, 15s))
      << program.output();
  EXPECT_TRUE(program.wait_for_log(UNSANDBOXED)) << program.log();
  EXPECT_EQ(program.output().find("--no-sandbox"), std::string::npos) << program.output();
}

// The widget opens by itself 700 ms after start, at the top right of the screen: its right
// edge 16 pixels from the screen's, its top 36 below the screen's top.
TEST(StartupE2eTest, ShowsTheWidgetAtTheTopRightShortlyAfterStart) {
  Desktop desktop(1280, 1024);
  Program program(desktop);
  ASSERT_TRUE(program.wait_for_log("keyboard listener installed")) << program.output();
  std::optional<Geometry> widget;
  ASSERT_TRUE(wait_until([&] { return (widget = widget_geometry(desktop)).has_value(); }, 10s));
  EXPECT_EQ(*widget, (Geometry{1280 - 388 - 16, 36, 388, 660}));
}

// The page is drawn in software: it shows, and the process maps no OpenGL driver (Mesa's
// took about 100 MB of the program's memory) nor says at start that it found none.
TEST(StartupE2eTest, DrawsThePageWithoutAnOpenGLDriver) {
  Desktop desktop;
  Program program(desktop);
  std::optional<Geometry> widget;
  ASSERT_TRUE(wait_until([&] { return (widget = widget_geometry(desktop)).has_value(); }, 10s))
      << program.output();
  // Text, the keyboard and the switch: far more than a blank or one-colour panel.
  EXPECT_TRUE(wait_until([&] { return screen_colours(desktop, *widget) > 50; }, 10s));

  std::ifstream maps("/proc/" + std::to_string(program.pid()) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    EXPECT_EQ(line.find("/dri/"), std::string::npos) << line;
    EXPECT_EQ(line.find("libLLVM"), std::string::npos) << line;
  }
  EXPECT_EQ(program.output().find("OpenGL"), std::string::npos) << program.output();
  EXPECT_EQ(program.output().find("graphics backend"), std::string::npos) << program.output();
}

// At a scale of 2 the window is 776 x 1320 pixels and lands at (2072, 72) of 2880 x 1800.
TEST(StartupE2eTest, PlacesTheWidgetInPixelsOnAScaledScreen) {
  Desktop desktop(2880, 1800);
  Program program(desktop, {.env = {{"QT_SCALE_FACTOR", "2"}}});
  std::optional<Geometry> widget;
  ASSERT_TRUE(wait_until([&] { return (widget = widget_geometry(desktop)).has_value(); }, 20s))
      << program.output();
  EXPECT_EQ(*widget, (Geometry{2072, 72, 776, 1320}));
}

// Keys typed anywhere on the X server sound at the default sink.
TEST(StartupE2eTest, TypedKeysSoundAtTheSinkMonitor) {
  Desktop desktop;
  Program program(desktop);
  ASSERT_TRUE(program.wait_for_log("keyboard listener installed")) << program.output();
  const auto levels = levels_of_typing(desktop);
  ASSERT_TRUE(levels);
  EXPECT_LT(levels->before, 1e-4);
  EXPECT_GT(levels->after, 1e-3) << "nothing heard; log:\n" << program.log();
  ASSERT_TRUE(program.wait_for_log("first key event received", 2s)) << program.log();
}

TEST(StartupE2eTest, SelfTestLogsARunningOutputThatIsHeard) {
  Desktop desktop;
  Program program(desktop, {.env = {{"VELLORAN_SELFTEST", ""}}});
  const auto line = program.wait_for_log("selftest:", 30s);
  ASSERT_TRUE(line) << program.log() << program.output();
  EXPECT_NE(line->find("running=true"), std::string::npos) << *line;
  EXPECT_NE(line->find("error=None"), std::string::npos) << *line;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*line, m, std::regex("callbacks=([0-9]+)"))) << *line;
  EXPECT_GT(std::stoull(m[1]), 0u) << *line;
  ASSERT_TRUE(std::regex_search(*line, m, std::regex("level_during_chord=([0-9.]+)"))) << *line;
  EXPECT_GT(std::stod(m[1]), 0.0) << *line;
}

}  // namespace
}  // namespace velloran::testing
