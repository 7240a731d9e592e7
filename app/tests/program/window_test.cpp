#include <velloran/window.h>

#include <velloran/app_state.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app_fixture.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::AppOptions;

Rect physical(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  return {PhysicalPosition{x, y}, PhysicalSize{width, height}};
}

const Monitor RETINA{{0, 0}, {2880, 1800}};

// A widget at scale 2 on one 2880 x 1800 monitor.
void retina(AppFixture& app) {
  app.shell.monitors = {RETINA};
  app.shell.window.scale = 2.0;
  app.shell.window.size = PhysicalSize{776, 1320};
  app.shell.window.monitor = std::optional<Monitor>{RETINA};
}

TrayClick left_release(Rect rect = physical(2000, 0, 44, 48)) {
  return {MouseButton::Left, MouseButtonState::Up, rect};
}

TEST(ShowWindow, PlacesShowsAndFocusesAtTheAnchor) {
  AppFixture app;
  retina(app);
  show_window(app.shell, physical(2000, 0, 44, 48));
  EXPECT_EQ(app.shell.window.position(), (PhysicalPosition{1634, 56}));
  EXPECT_TRUE(app.shell.window.shown());
  EXPECT_EQ(app.shell.window.focuses(), 1);
  EXPECT_TRUE(app.state->visible);
}

TEST(ShowWindow, OpensAtTheTrayIconElseAtTheTopRight) {
  AppFixture app;
  retina(app);
  show_window(app.shell, std::nullopt);
  EXPECT_EQ(app.shell.window.position(), (PhysicalPosition{2072, 72}));

  TrayIconSpec spec;
  spec.id = "main";
  ASSERT_TRUE(app.shell.create_tray_icon(std::move(spec)));
  app.shell.tray()->rectangle = std::optional<Rect>{physical(2800, 0, 44, 48)};
  show_window(app.shell, std::nullopt);
  EXPECT_EQ(app.shell.window.position(), (PhysicalPosition{2088, 56}));

  app.shell.fail("tray_rect", "no rectangle");
  show_window(app.shell, std::nullopt);
  EXPECT_EQ(app.shell.window.position(), (PhysicalPosition{2072, 72}));
}

// Trays over D-Bus report an empty rectangle; one without width or height is no anchor.
TEST(ShowWindow, ARectangleWithoutAreaOpensWhereNoAnchorDoes) {
  const struct {
    const char* what;
    Rect rect;
  } cases[] = {
      {"0 x 0 at the origin, logical", {LogicalPosition{0, 0}, LogicalSize{0, 0}}},
      {"0 x 0 at the origin, physical", physical(0, 0, 0, 0)},
      {"0 x 0 at the icon, physical", physical(2000, 0, 0, 0)},
      {"0 x 0 at the icon, logical", {LogicalPosition{1000, 0}, LogicalSize{0, 0}}},
      {"no width, logical", {LogicalPosition{1000, 0}, LogicalSize{0, 24}}},
      {"no width, physical", physical(2000, 0, 0, 48)},
      {"no height, logical", {LogicalPosition{1000, 0}, LogicalSize{22, 0}}},
      {"no height, physical", physical(2000, 0, 44, 0)},
  };
  AppFixture reference;
  retina(reference);
  show_window(reference.shell, std::nullopt);
  const auto top_right = reference.shell.window.position();
  ASSERT_EQ(top_right, (PhysicalPosition{2072, 72}));

  for (const auto& c : cases) {
    AppFixture clicked;
    retina(clicked);
    handle_tray_event(clicked.shell, left_release(c.rect));
    EXPECT_EQ(clicked.shell.window.position(), top_right) << "clicked: " << c.what;

    // The same rectangle from the shell's query of the tray icon.
    AppFixture queried;
    retina(queried);
    TrayIconSpec spec;
    spec.id = "main";
    ASSERT_TRUE(queried.shell.create_tray_icon(std::move(spec)));
    queried.shell.tray()->rectangle = std::optional<Rect>{c.rect};
    show_window(queried.shell, std::nullopt);
    EXPECT_EQ(queried.shell.window.position(), top_right) << "queried: " << c.what;
  }
}

TEST(ShowWindow, FallsBackWhenTheShellCannotSay) {
  AppFixture app;
  app.shell.fail("scale_factor", "no scale");
  app.shell.fail("outer_size", "no size");
  app.shell.fail("current_monitor", "no monitor");
  app.shell.fail("monitor_from_point", "no monitor");
  app.shell.fail("set_position", "refused");
  app.shell.fail("show", "refused");
  show_window(app.shell, std::nullopt);
  EXPECT_EQ(app.shell.window.focuses(), 1) << "each step is tried";
  EXPECT_TRUE(app.state->visible);

  AppFixture fresh;
  fresh.shell.fail("scale_factor", "no scale");
  fresh.shell.fail("outer_size", "no size");
  show_window(fresh.shell, physical(100, 880, 20, 20));
  // The fallback monitor 1440 x 900 at scale 1; the icon is in its lower half.
  EXPECT_EQ(fresh.shell.window.position(), (PhysicalPosition{8, 212}));
}

TEST(ShowWindow, WithoutTheWindowChangesNothingButHidingStillCounts) {
  AppFixture app;
  app.shell.remove_window();
  show_window(app.shell, std::nullopt);
  EXPECT_FALSE(app.state->visible);
  app.state->visible = true;
  const auto before = std::chrono::steady_clock::now();
  hide_window(app.shell);
  EXPECT_FALSE(app.state->visible);
  EXPECT_GE(app.state->last_hidden.get(), before);
}

TEST(TrayEvent, OnlyALeftReleaseActs) {
  AppFixture app;
  const auto later = std::chrono::steady_clock::now() + 10s;
  const TrayEvent ignored[] = {
      TrayClick{MouseButton::Right, MouseButtonState::Up, physical(0, 0, 10, 10)},
      TrayClick{MouseButton::Middle, MouseButtonState::Up, physical(0, 0, 10, 10)},
      TrayClick{MouseButton::Left, MouseButtonState::Down, physical(0, 0, 10, 10)},
      TrayDoubleClick{MouseButton::Left, physical(0, 0, 10, 10)},
      TrayPointer{physical(0, 0, 10, 10)},
  };
  for (const auto& event : ignored) handle_tray_event(app.shell, event, later);
  EXPECT_EQ(app.shell.window.shows(), 0);

  handle_tray_event(app.shell, left_release(), later);
  EXPECT_TRUE(app.state->visible);
  handle_tray_event(app.shell, left_release(), later);
  EXPECT_FALSE(app.state->visible);
  EXPECT_EQ(app.shell.window.hides(), 1);
}

TEST(TrayEvent, IgnoresAClickWithin250MillisecondsOfAHide) {
  AppFixture app;
  retina(app);
  hide_window(app.shell);
  const auto hidden_at = app.state->last_hidden.get();
  handle_tray_event(app.shell, left_release(), hidden_at + 250ms);
  handle_tray_event(app.shell, left_release(), hidden_at - 1s);
  EXPECT_FALSE(app.state->visible);
  EXPECT_EQ(app.shell.window.shows(), 0);

  handle_tray_event(app.shell, left_release(), hidden_at + 251ms);
  EXPECT_TRUE(app.state->visible);
  EXPECT_EQ(app.shell.window.position(), (PhysicalPosition{1634, 56}));
}

TEST(TrayEvent, TheFirstClickAfterStartOpensAtOnce) {
  AppFixture app;
  handle_tray_event(app.shell, left_release());
  EXPECT_TRUE(app.state->visible);
}

TEST(WindowEvent, FocusLossHidesUnlessPinnedAndTheNextClickWaits) {
  for (const bool pin : {false, true}) {
    AppFixture app;
    show_window(app.shell, std::nullopt);
    WindowEvent gained = FocusChanged{true};
    handle_window_event(app.shell, pin, gained);
    WindowEvent other = OtherWindowEvent{};
    handle_window_event(app.shell, pin, other);
    EXPECT_TRUE(app.state->visible);

    WindowEvent lost = FocusChanged{false};
    handle_window_event(app.shell, pin, lost);
    EXPECT_EQ(app.state->visible, pin) << "pin " << pin;
    if (!pin) {
      // The click on the tray icon that took the focus away arrives right after.
      handle_tray_event(app.shell, left_release(), app.state->last_hidden.get() + 100ms);
      EXPECT_FALSE(app.state->visible);
    }
  }
}

TEST(WindowEvent, ACloseRequestOnlyHides) {
  for (const bool pin : {false, true}) {
    AppFixture app;
    show_window(app.shell, std::nullopt);
    WindowEvent close = CloseRequested{};
    handle_window_event(app.shell, pin, close);
    EXPECT_TRUE(std::get<CloseRequested>(close).prevent);
    EXPECT_FALSE(app.state->visible);
    EXPECT_EQ(app.shell.window.hides(), 1);
  }
}

TEST(SecondInstance, ShowsTheWidgetAtTheTopRightWhateverItsArguments) {
  AppFixture app;
  retina(app);
  handle_second_instance(app.shell, {"velloran", "--autostart", "x"}, "/tmp");
  EXPECT_TRUE(app.state->visible);
  EXPECT_EQ(app.shell.window.position(), (PhysicalPosition{2072, 72}));
}

TEST(ShowAtLaunch, ShowsOnTheMainThreadAfter700Milliseconds) {
  AppFixture app;
  const auto start = std::chrono::steady_clock::now();
  show_at_launch(app.shell);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
  EXPECT_FALSE(app.state->visible);
  EXPECT_EQ(app.shell.run_main_thread_tasks(), 1);
  EXPECT_TRUE(app.state->visible);
}

}  // namespace
}  // namespace velloran
