#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "desktop.h"
#include "program.h"

namespace velloran::testing {
namespace {

using namespace std::chrono_literals;

// The pointer rests on the icon before it clicks, as a hand's would.
void click(const Desktop& desktop, const Geometry& at, const char* button) {
  desktop.run({"xdotool", "mousemove", std::to_string(at.x + at.width / 2),
               std::to_string(at.y + at.height / 2), "sleep", "0.3", "click", button});
}

// Directly under the icon, centred on it but kept 8 pixels from the screen's right edge.
// Qt and the tray may see the icon a pixel apart.
bool under(const Geometry& widget, const Geometry& icon, int screen_width) {
  return widget.x == screen_width - 388 - 8 && std::abs(widget.y - (icon.y + icon.height + 4)) <= 2 &&
         widget.width == 388 && widget.height == 660;
}

// With a system tray the widget opens under the program's icon, a left click on the icon
// closes and opens it, and the icon's menu quits the program.
TEST(TrayE2eTest, TheIconTogglesTheWidgetUnderItAndItsMenuQuits) {
  Desktop desktop(1920, 1080);
  desktop.start_tray();
  Program program(desktop);
  // The tray lays its icons out again as they arrive: the same place twice in a row is
  // where the icon stays.
  std::optional<Geometry> icon;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto before = icon;
        if (before) std::this_thread::sleep_for(250ms);
        icon = tray_icon_geometry(desktop);
        return icon && icon == before;
      },
      15s))
      << program.output();
  std::optional<Geometry> widget;
  ASSERT_TRUE(wait_until([&] { return (widget = widget_geometry(desktop)).has_value(); }, 15s));
  EXPECT_TRUE(under(*widget, *icon, 1920)) << widget->x << "," << widget->y;

  click(desktop, *icon, "1");
  EXPECT_TRUE(wait_until([&] { return !widget_geometry(desktop).has_value(); }, 5s)) << "a click did not hide it";
  std::this_thread::sleep_for(400ms);
  click(desktop, *icon, "1");
  ASSERT_TRUE(wait_until([&] { return (widget = widget_geometry(desktop)).has_value(); }, 5s))
      << "a click did not show it";
  EXPECT_TRUE(under(*widget, *icon, 1920)) << widget->x << "," << widget->y;

  // The menu: toggle, open, separator, quit; the last item is one Up away.
  click(desktop, *icon, "3");
  std::this_thread::sleep_for(500ms);
  desktop.run({"xdotool", "key", "Up", "Return"});
  EXPECT_EQ(program.wait_exit(), 0) << program.output();
  EXPECT_TRUE(program.log().ends_with(" exiting\n")) << program.log();
}

}  // namespace
}  // namespace velloran::testing
