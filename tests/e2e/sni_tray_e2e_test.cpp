#include <gtest/gtest.h>

#include <thread>

#include "desktop.h"
#include "program.h"
#include "session_bus.h"
#include "status_notifier_watcher.h"

namespace velloran::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char MENU_INTERFACE[] = "com.canonical.dbusmenu";
const Geometry TOP_RIGHT{1920 - 388 - 16, 36, 388, 660};

// A desktop whose tray is a StatusNotifierItem host on the session bus, as KDE Plasma's and
// GNOME's AppIndicator extension are: no XEmbed tray on the screen, and the program's icon
// registered with the watcher.
class SniTrayE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto registered = watcher.wait_for_item(15s);
    ASSERT_TRUE(registered) << program.output();
    item = *registered;
  }

  std::optional<Geometry> widget_when_shown() {
    std::optional<Geometry> widget;
    wait_until([&] { return (widget = widget_geometry(desktop)).has_value(); }, 15s);
    return widget;
  }

  void activate() {
    const auto reply = bus.call(item, StatusNotifierWatcher::ITEM_INTERFACE, "Activate", {0, 0});
    ASSERT_TRUE(reply) << reply.error();
  }

  // The entries below the menu's root, each as [id, properties, children].
  json menu_entries() {
    const auto path = bus.property(item, StatusNotifierWatcher::ITEM_INTERFACE, "Menu");
    if (!path) return path.error();
    const auto layout = bus.call({item.service, *path}, MENU_INTERFACE, "GetLayout",
                                 {0, -1, std::vector<std::string>{}});
    if (!layout) return layout.error();
    return layout->at(1).at(2);
  }

  // The toggle's check mark, or -1 when the menu cannot be read.
  int toggle_state() {
    const json entries = menu_entries();
    if (!entries.is_array() || entries.empty()) return -1;
    return entries[0].at(1).value("toggle-state", -1);
  }

  // The tooltip's title: (icon name, icon pixmaps, title, text).
  std::string tooltip() {
    const auto tip = bus.property(item, StatusNotifierWatcher::ITEM_INTERFACE, "ToolTip");
    return tip ? tip->at(2).get<std::string>() : tip.error();
  }

  Desktop desktop{1920, 1080};
  SessionBus session{desktop.root() / "bus"};
  StatusNotifierWatcher watcher{session.address()};
  BusClient bus{session.address()};
  Program program{desktop, {.env = {{"DBUS_SESSION_BUS_ADDRESS", session.address()}}}};
  BusObject item;
};

// Such a tray gives no rectangle for its icons: a click opens the widget where the launch
// and "Open Velloran" do.
TEST_F(SniTrayE2eTest, ActivatingTheItemTogglesTheWidgetAtTheTopRight) {
  const auto launched = widget_when_shown();
  ASSERT_TRUE(launched) << program.output();
  EXPECT_EQ(*launched, TOP_RIGHT);

  activate();
  ASSERT_TRUE(wait_until([&] { return !widget_geometry(desktop).has_value(); }, 5s)) << "activating did not hide it";
  // Past the guard against the click that hid the widget by taking its focus.
  std::this_thread::sleep_for(400ms);
  activate();
  const auto opened = widget_when_shown();
  ASSERT_TRUE(opened) << "activating did not show it";
  EXPECT_EQ(*opened, TOP_RIGHT) << opened->x << "," << opened->y;
}

TEST_F(SniTrayE2eTest, TheItemsMenuHoldsTheFourEntriesInOrder) {
  const struct {
    const char* label;  // none for the separator
    bool checkmark;
  } expected[] = {
      {"Play notes while typing", true},
      {"Open Velloran", false},
      {nullptr, false},
      {"Quit Velloran", false},
  };
  const json entries = menu_entries();
  ASSERT_TRUE(entries.is_array()) << entries;
  ASSERT_EQ(entries.size(), std::size(expected)) << entries.dump(1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json& properties = entries[i].at(1);
    const auto& want = expected[i];
    SCOPED_TRACE(properties.dump());
    if (want.label) {
      EXPECT_EQ(properties.value("label", ""), want.label);
      EXPECT_EQ(properties.value("type", "standard"), "standard");
    } else {
      EXPECT_EQ(properties.value("type", ""), "separator");
    }
    EXPECT_EQ(properties.value("toggle-type", ""), want.checkmark ? "checkmark" : "");
    EXPECT_TRUE(properties.value("enabled", true));
    EXPECT_TRUE(properties.value("visible", true));
    EXPECT_FALSE(properties.contains("shortcut"));
  }
  EXPECT_EQ(toggle_state(), 1);
  EXPECT_EQ(tooltip(), "Velloran is on");
}

TEST_F(SniTrayE2eTest, TheCheckMarkAndTheTooltipFollowTheSoundSwitch) {
  ASSERT_TRUE(widget_when_shown()) << program.output();
  const struct {
    const char* enabled;
    int checked;
    const char* tip;
  } steps[] = {{"false", 0, "Velloran is off"}, {"true", 1, "Velloran is on"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.enabled);
    const auto sent = drive_page(desktop, program.debug_port(),
                                 {"invoke", "set_enabled", std::string(R"({"enabled":)") + step.enabled + "}"});
    ASSERT_EQ(sent.status, 0) << sent.output;
    EXPECT_TRUE(wait_until([&] { return toggle_state() == step.checked && tooltip() == step.tip; }, 10s))
        << "check mark " << toggle_state() << ", tooltip " << tooltip();
  }
}

}  // namespace
}  // namespace velloran::testing
