#include <velloran/tray.h>

#include <velloran/app_state.h>
#include <velloran/tray_icon.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"

namespace velloran {
namespace {

using testing::AppFixture;
using testing::AppOptions;
using testing::FakeCheckItem;
using testing::FakeIcon;
using testing::FakeMenu;
using testing::FakeMenuItem;

using Events = std::vector<std::pair<std::string, std::string>>;

AppOptions sound(bool on) {
  AppOptions options;
  options.settings.enabled = on;
  return options;
}

// Needs build_tray first; a reference dynamic_cast throws std::bad_cast if the item is of another
// type.
FakeCheckItem& toggle_item(AppFixture& app) {
  return dynamic_cast<FakeCheckItem&>(*app.state->toggle_item.get());
}

TEST(BuildTray, BuildsTheMenuAndTheIconFromTheSoundSwitch) {
  for (const bool on : {true, false}) {
    AppFixture app(sound(on));
    ASSERT_TRUE(build_tray(*app.state, app.shell));
    const auto* tray = app.shell.tray();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->spec.id, "main");
    EXPECT_EQ(tray->spec.tooltip, on ? "Velloran is on" : "Velloran is off");
    EXPECT_FALSE(tray->spec.menu_on_left_click);
    EXPECT_EQ(dynamic_cast<const FakeIcon&>(*tray->spec.icon).bytes, tray_icon_png().size());

    const auto& entries = dynamic_cast<const FakeMenu&>(*tray->spec.menu).entries;
    ASSERT_EQ(entries.size(), 4u);
    const auto& toggle = dynamic_cast<const FakeCheckItem&>(*entries[0]);
    EXPECT_EQ(toggle.spec.id, "toggle");
    EXPECT_EQ(toggle.spec.text, "Play notes while typing");
    EXPECT_EQ(toggle.checked(), on);
    EXPECT_EQ(entries[0], app.state->toggle_item.get());
    const std::pair<std::string, std::string> items[] = {{"open", "Open Velloran"},
                                                         {"quit", "Quit Velloran"}};
    for (const auto& [index, item] : {std::pair{1, items[0]}, std::pair{3, items[1]}}) {
      const auto& spec = dynamic_cast<const FakeMenuItem&>(*entries[std::size_t(index)]).spec;
      ASSERT_TRUE(spec);
      EXPECT_EQ(spec->id, item.first);
      EXPECT_EQ(spec->text, item.second);
      EXPECT_TRUE(spec->enabled);
      EXPECT_FALSE(spec->accelerator);
    }
    EXPECT_FALSE(dynamic_cast<const FakeMenuItem&>(*entries[2]).spec) << "a separator";
    EXPECT_TRUE(app.shell.window.has_handler());
  }
}

TEST(BuildTray, AnyFailedPartIsTheError) {
  for (const char* op : {"create_check_item", "create_item", "create_separator", "create_menu",
                         "decode_png", "create_tray_icon"}) {
    AppFixture app;
    app.shell.fail(op, std::string(op) + " failed");
    EXPECT_EQ(build_tray(*app.state, app.shell), std::unexpected(std::string(op) + " failed"));
  }
}

TEST(BuildTray, WithoutTheWindowRegistersNoHandler) {
  AppFixture app;
  app.shell.remove_window();
  ASSERT_TRUE(build_tray(*app.state, app.shell));
  EXPECT_FALSE(app.shell.window.has_handler());
}

TEST(BuildTray, TheHandlersReachTheWidget) {
  AppFixture app;
  ASSERT_TRUE(build_tray(*app.state, app.shell));
  app.shell.tray()->spec.on_menu_event(MenuEvent{"open"});
  EXPECT_TRUE(app.state->visible);
  WindowEvent lost = FocusChanged{false};
  app.shell.window.fire(lost);
  EXPECT_FALSE(app.state->visible);
}

TEST(SetEnabled, SwitchingOffReachesEveryPlaceAndWakesNothing) {
  AppFixture app;
  ASSERT_TRUE(build_tray(*app.state, app.shell));
  {
    std::lock_guard lock(app.state->engine->mutex);
    app.state->engine->engine.key_down(Key::KeyA);
  }
  const int passes = app.device_passes();
  handle_menu_event(app.shell, MenuEvent{"toggle"});
  EXPECT_FALSE(app.status().enabled);
  EXPECT_EQ(app.status().held_notes, 0u);
  EXPECT_FALSE(app.saved_settings()->enabled);
  EXPECT_FALSE(toggle_item(app).checked());
  EXPECT_EQ(app.shell.tray()->tooltip(), "Velloran is off");
  EXPECT_EQ(app.device_passes(), passes);
  EXPECT_EQ(app.shell.events(), (Events{{"changed", "null"}}));
}

TEST(SetEnabled, SwitchingOnWakesTheOutput) {
  AppFixture app(sound(false));
  ASSERT_TRUE(build_tray(*app.state, app.shell));
  {
    // Something for the output to play once woken.
    std::lock_guard lock(app.state->engine->mutex);
    app.state->engine->engine.set_follow_typing(false);
    app.state->engine->engine.set_backing(Style::Waltz);
  }
  const int passes = app.device_passes();
  handle_menu_event(app.shell, MenuEvent{"toggle"});
  EXPECT_TRUE(app.status().enabled);
  EXPECT_TRUE(app.saved_settings()->enabled);
  EXPECT_TRUE(toggle_item(app).checked());
  EXPECT_EQ(app.shell.tray()->tooltip(), "Velloran is on");
  EXPECT_EQ(app.device_passes(), passes + 1);
}

TEST(SetEnabled, TheEngineFlagDecidesTheToggleAndShellErrorsAreIgnored) {
  AppFixture app;
  ASSERT_TRUE(build_tray(*app.state, app.shell));
  // Settings say on, the engine says off: the toggle switches on.
  {
    std::lock_guard lock(app.state->engine->mutex);
    app.state->engine->engine.set_enabled(false);
  }
  app.shell.fail("set_checked", "gone");
  app.shell.fail("set_tooltip", "gone");
  app.shell.fail("emit", "gone");
  handle_menu_event(app.shell, MenuEvent{"toggle"});
  EXPECT_TRUE(app.status().enabled);
  EXPECT_TRUE(app.saved_settings()->enabled);
}

TEST(MenuEvent, OpensQuitsAndIgnoresOtherIds) {
  AppFixture app;
  // Differs from "open" only in case, so it shows that ids are matched exactly.
  handle_menu_event(app.shell, MenuEvent{"Open"});
  handle_menu_event(app.shell, MenuEvent{"exit"});
  EXPECT_FALSE(app.state->visible);
  EXPECT_TRUE(app.shell.exit_codes().empty());
  handle_menu_event(app.shell, MenuEvent{"open"});
  EXPECT_TRUE(app.state->visible);
  handle_menu_event(app.shell, MenuEvent{"quit"});
  EXPECT_EQ(app.shell.exit_codes(), std::vector<int>{0});
}

TEST(RunEvent, ExitsOnlyWithACodeAndSavesAndLogsAtTheExit) {
  AppFixture app;
  // A request without a code is refused by setting `prevent` in the event passed in. Code 0 lets
  // the exit go ahead, so what counts is that a code is present, not its value.
  RunEvent without_code = ExitRequested{};
  handle_run_event(app.shell, without_code);
  EXPECT_TRUE(std::get<ExitRequested>(without_code).prevent);
  RunEvent with_code = ExitRequested{0};
  handle_run_event(app.shell, with_code);
  EXPECT_FALSE(std::get<ExitRequested>(with_code).prevent);
  RunEvent other = OtherRunEvent{};
  handle_run_event(app.shell, other);
  // Requests alone must leave no trace on disk; saving and logging wait for the Exit event below.
  EXPECT_FALSE(app.settings_text());
  EXPECT_TRUE(app.log_messages().empty());

  RunEvent exit = Exit{};
  handle_run_event(app.shell, exit);
  EXPECT_EQ(app.saved_settings(), Settings{});
  EXPECT_EQ(app.log_messages(), std::vector<std::string>{"exiting"});
}

}  // namespace
}  // namespace velloran
