#include <velloran/key_path.h>

#include <velloran/app_state.h>
#include <velloran/settings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"

namespace velloran {
namespace {

using testing::AppFixture;
using testing::AppOptions;
using testing::ListenAccessTap;
using testing::ScriptedEvent;

using Events = std::vector<std::pair<std::string, std::string>>;

std::pair<std::string, std::string> key_event(const char* code, bool down, int note) {
  return {"key", key_payload(*key_from_code(code), down, static_cast<std::uint8_t>(note))};
}

// The macOS virtual key code the listener translates to `key`.
std::int64_t mac_code(Key key) {
  for (std::uint64_t code = 0; code < 128; ++code) {
    if (key_for_keycode(code) == key) return static_cast<std::int64_t>(code);
  }
  throw std::logic_error("no key code");
}

long count(const std::vector<std::string>& lines, const std::string& line) {
  return std::ranges::count(lines, line);
}

TEST(KeyPayload, IsCompactInTheDeclaredOrder) {
  EXPECT_EQ(key_payload(Key::KeyA, true, 60), R"({"code":"KeyA","down":true,"note":60})");
  EXPECT_EQ(key_payload(Key::NumpadEqual, false, 0),
            R"({"code":"NumpadEqual","down":false,"note":0})");
}

TEST(KeyPath, KeysFromTheListenerSoundCountAndReachThePage) {
  AppFixture app;
  app.state->visible = true;
  app.shell.tap = std::make_shared<ListenAccessTap>(std::vector<ScriptedEvent>{
      testing::key_down(mac_code(Key::KeyA)), testing::key_down(mac_code(Key::KeyD)),
      testing::key_up(mac_code(Key::KeyA)), testing::key_up(mac_code(Key::KeyD))});
  start_keyboard_listener(app.state, app.shell);
  ASSERT_TRUE(app.shell.tap->wait_until_run_loop_returns());

  EXPECT_TRUE(app.state->listening);
  EXPECT_EQ(app.state->key_events, 4u);
  EXPECT_EQ(app.shell.events(), (Events{key_event("KeyA", true, 60), key_event("KeyD", true, 64),
                                        key_event("KeyA", false, 0), key_event("KeyD", false, 0)}));
  // Keys may arrive before the installation is logged.
  const auto log = app.log_messages();
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(count(log, "keyboard listener installed"), 1);
  EXPECT_EQ(count(log, "first key event received"), 1);
}

TEST(KeyPath, TheFirstKeyIsLoggedOnceWhateverTheThreads) {
  AppFixture app;
  constexpr int threads = 8, keys = 50;
  std::vector<std::thread> typists;
  for (int t = 0; t < threads; ++t) {
    typists.emplace_back([&, t] {
      const Key key = ALL_KEYS[static_cast<std::size_t>(t)];
      for (int i = 0; i < keys; ++i) on_global_key(*app.state, app.shell, i % 2 == 1, key);
    });
  }
  for (auto& t : typists) t.join();
  EXPECT_EQ(app.state->key_events, std::uint64_t{threads * keys});
  EXPECT_EQ(app.log_messages(), std::vector<std::string>{"first key event received"});
}

TEST(KeyPath, APressWakesTheOutputAndAReleaseDoesNot) {
  AppFixture app;
  app.state->visible = true;
  const int passes = app.device_passes();
  handle_key(*app.state, app.shell, false, Key::KeyA);
  EXPECT_EQ(app.device_passes(), passes + 1);
  EXPECT_TRUE(app.host->last_stream()->playing());
  EXPECT_EQ(app.status().held_notes, 1u);
  handle_key(*app.state, app.shell, true, Key::KeyA);
  EXPECT_EQ(app.device_passes(), passes + 1);
  EXPECT_EQ(app.shell.events(), (Events{key_event("KeyA", true, 60), key_event("KeyA", false, 0)}));
}

TEST(KeyPath, WithTheSoundOffOnlyTheReleaseReachesThePage) {
  AppOptions options;
  options.settings.enabled = false;
  AppFixture app(options);
  app.state->visible = true;
  const int passes = app.device_passes();
  handle_key(*app.state, app.shell, false, Key::KeyA);
  handle_key(*app.state, app.shell, true, Key::KeyA);
  EXPECT_EQ(app.status().held_notes, 0u);
  EXPECT_EQ(app.shell.events(), Events{key_event("KeyA", false, 0)});
  EXPECT_EQ(app.device_passes(), passes) << "an idle engine needs no wake";
}

TEST(KeyPath, WithTheSoundOffABackgroundStillFadingWakesTheOutput) {
  AppFixture app;
  {
    std::lock_guard lock(app.state->engine->mutex);
    app.state->engine->engine.set_follow_typing(false);
    app.state->engine->engine.set_backing(Style::Ambient);
  }
  app.render(0.5);
  {
    std::lock_guard lock(app.state->engine->mutex);
    app.state->engine->engine.set_enabled(false);
    ASSERT_FALSE(app.state->engine->engine.is_idle());
  }
  const int passes = app.device_passes();
  handle_key(*app.state, app.shell, false, Key::KeyA);
  EXPECT_EQ(app.device_passes(), passes + 1);
  EXPECT_TRUE(app.shell.events().empty());
}

TEST(KeyPath, AHeldKeySoundsOnceButCountsEveryTime) {
  AppFixture app;
  app.state->visible = true;
  on_global_key(*app.state, app.shell, false, Key::KeyA);
  on_global_key(*app.state, app.shell, false, Key::KeyA);
  EXPECT_EQ(app.state->key_events, 2u);
  EXPECT_EQ(app.shell.events(), Events{key_event("KeyA", true, 60)});
}

TEST(KeyPath, AHiddenWidgetHearsNothingWhileNotesSound) {
  AppFixture app;
  handle_key(*app.state, app.shell, false, Key::KeyG);
  EXPECT_EQ(app.status().held_notes, 1u);
  handle_key(*app.state, app.shell, true, Key::KeyG);
  EXPECT_TRUE(app.shell.events().empty());
}

TEST(ScreenKey, PlaysAKeyByItsExactCodeNameUncounted) {
  AppFixture app;
  app.state->visible = true;
  screen_key(*app.state, app.shell, "keya", true);
  screen_key(*app.state, app.shell, "Nothing", true);
  screen_key(*app.state, app.shell, "", false);
  EXPECT_TRUE(app.shell.events().empty());
  EXPECT_EQ(app.status().held_notes, 0u);

  screen_key(*app.state, app.shell, "KeyA", true);
  EXPECT_EQ(app.status().held_notes, 1u);
  screen_key(*app.state, app.shell, "KeyA", false);
  EXPECT_EQ(app.shell.events(), (Events{key_event("KeyA", true, 60), key_event("KeyA", false, 0)}));
  EXPECT_EQ(app.state->key_events, 0u);
  EXPECT_TRUE(app.log_messages().empty());
}

TEST(StartKeyboardListener, DoesNothingSilentlyWhenListeningOrWithoutAccess) {
  AppFixture app;
  app.state->listening = true;
  start_keyboard_listener(app.state, app.shell);
  EXPECT_EQ(app.shell.tap->taps_created(), 0);

  app.state->listening = false;
  app.shell.tap->granted = false;
  start_keyboard_listener(app.state, app.shell);
  EXPECT_EQ(app.shell.tap->taps_created(), 0);
  EXPECT_FALSE(app.state->listening);
  EXPECT_TRUE(app.log_messages().empty());
}

// Under Wayland without a readable keyboard, X11 still hears the Xwayland programs.
TEST(StartKeyboardListener, InstallsByTheListenersAccessWithoutTheKeyboardPermission) {
  AppFixture app;
  app.shell.access = std::make_shared<ListenAccessTap>();
  app.shell.access->granted = false;
  start_keyboard_listener(app.state, app.shell);
  EXPECT_TRUE(app.state->listening);
  EXPECT_EQ(app.shell.tap->taps_created(), 1);
  EXPECT_EQ(app.shell.access->taps_created(), 0);
}

TEST(StartKeyboardListener, LogsAFailedInstallAndLeavesItToTheRetry) {
  AppFixture app;
  app.shell.tap->refuse_tap = true;
  start_keyboard_listener(app.state, app.shell);
  EXPECT_FALSE(app.state->listening);
  EXPECT_EQ(app.log_messages(),
            std::vector<std::string>{
                "keyboard listener failed: could not install the keyboard listener"});

  app.shell.tap = std::make_shared<ListenAccessTap>();
  start_keyboard_listener(app.state, app.shell);
  EXPECT_TRUE(app.state->listening);
  EXPECT_EQ(count(app.log_messages(), "keyboard listener installed"), 1);
}

TEST(StartKeyboardListener, ConcurrentCallersInstallOneListener) {
  AppFixture app;
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] { start_keyboard_listener(app.state, app.shell); });
  }
  for (auto& t : callers) t.join();
  for (int i = 0; i < 3; ++i) start_keyboard_listener(app.state, app.shell);
  EXPECT_TRUE(app.state->listening);
  EXPECT_EQ(app.shell.tap->taps_created(), 1);
  EXPECT_EQ(count(app.log_messages(), "keyboard listener installed"), 1);
}

TEST(KeyPath, NothingTypedReachesAFile) {
  AppFixture app;
  app.state->visible = true;
  const Key secret[] = {Key::KeyS, Key::Digit3, Key::KeyC, Key::KeyR, Key::Digit3, Key::KeyT};
  std::vector<ScriptedEvent> script;
  for (Key key : secret) {
    script.push_back(testing::key_down(mac_code(key)));
    script.push_back(testing::key_up(mac_code(key)));
  }
  app.shell.tap = std::make_shared<ListenAccessTap>(script);
  start_keyboard_listener(app.state, app.shell);
  ASSERT_TRUE(app.shell.tap->wait_until_run_loop_returns());
  for (Key key : secret) {
    screen_key(*app.state, app.shell, key_code(key), true);
    screen_key(*app.state, app.shell, key_code(key), false);
  }
  save_settings(*app.state);
  ASSERT_EQ(app.state->key_events, 12u);

  const std::string files = app.log_text() + *app.settings_text();
  for (const char* typed : {"s3cr3t", "S3CR3T", "KeyS", "Digit3", "KeyC", "KeyR", "KeyT"}) {
    EXPECT_EQ(files.find(typed), std::string::npos) << typed;
  }
}

}  // namespace
}  // namespace velloran
