#include <velloran/tray.h>

#include <velloran/app_state.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"

namespace velloran {
namespace {

using testing::AppFixture;
using testing::AppOptions;
using testing::FakeCheckItem;

using Events = std::vector<std::pair<std::string, std::string>>;

AppOptions sound(bool on) {
  AppOptions options;
  options.settings.enabled = on;
  return options;
}

FakeCheckItem& toggle_item(AppFixture& app) {
  return dynamic_cast<FakeCheckItem&>(*app.state->toggle_item.get());
}

// The tray parts set_enabled changes, as setup builds them.
void build_tray(AppFixture& app) {
  const bool on = app.state->settings.get().enabled;
  auto toggle = app.shell.create_check_item({"toggle", "Play notes while typing", true, {}}, on);
  ASSERT_TRUE(toggle);
  app.state->toggle_item.set(*toggle);
  TrayIconSpec spec;
  spec.id = "main";
  spec.tooltip = on ? "Velloran is on" : "Velloran is off";
  ASSERT_TRUE(app.shell.create_tray_icon(std::move(spec)));
}

TEST(SetEnabled, SwitchingOffReachesEveryPlaceAndWakesNothing) {
  AppFixture app;
  build_tray(app);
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
  build_tray(app);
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
  build_tray(app);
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
  handle_menu_event(app.shell, MenuEvent{"Open"});
  handle_menu_event(app.shell, MenuEvent{"exit"});
  EXPECT_FALSE(app.state->visible);
  EXPECT_TRUE(app.shell.exit_codes().empty());
  handle_menu_event(app.shell, MenuEvent{"open"});
  EXPECT_TRUE(app.state->visible);
  handle_menu_event(app.shell, MenuEvent{"quit"});
  EXPECT_EQ(app.shell.exit_codes(), std::vector<int>{0});
}

TEST(Quit, EndsTheProcessItselfWithItsExitStepsWhenTheShellWillNot) {
  AppFixture app;
  app.shell.fail("exit", "the event loop is gone");
  EXPECT_EXIT(quit(app.shell), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(app.saved_settings(), Settings{});
  EXPECT_EQ(app.log_messages(), std::vector<std::string>{"exiting"});
}

TEST(RunEvent, ExitsOnlyWithACodeAndSavesAndLogsAtTheExit) {
  AppFixture app;
  RunEvent without_code = ExitRequested{};
  handle_run_event(app.shell, without_code);
  EXPECT_TRUE(std::get<ExitRequested>(without_code).prevent);
  RunEvent with_code = ExitRequested{0};
  handle_run_event(app.shell, with_code);
  EXPECT_FALSE(std::get<ExitRequested>(with_code).prevent);
  RunEvent other = OtherRunEvent{};
  handle_run_event(app.shell, other);
  EXPECT_FALSE(app.settings_text());
  EXPECT_TRUE(app.log_messages().empty());

  RunEvent exit = Exit{};
  handle_run_event(app.shell, exit);
  EXPECT_EQ(app.saved_settings(), Settings{});
  EXPECT_EQ(app.log_messages(), std::vector<std::string>{"exiting"});
}

}  // namespace
}  // namespace velloran
