#include <velloran/program_hooks.h>

#include <velloran/app_state.h>
#include <velloran/housekeeping.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "eventually.h"
#include "fake_shell.h"
#include "sf2_fixture.h"
#include "test_app.h"

namespace velloran {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Setup with the program's own hooks, over the fake shell and a fake audio device.
TEST(ProgramHooks, SetupStartsTheProgramsHandlersAndThreads) {
  testing::TempDir data, resources;
  std::filesystem::create_directories(resources / "soundfont");
  std::filesystem::create_directories(resources / "pieces");
  const auto sf2 = testing::make_test_soundfont();
  testing::write_text(resources / "soundfont/GeneralUser-GS.sf2",
                      std::string(sf2.begin(), sf2.end()));
  ::setenv("VELLORAN_DATA_DIR", data.path().c_str(), 1);
  ::setenv("VELLORAN_NO_AUTOSTART", "", 1);

  testing::FakeShell shell;
  shell.resources = resources.path();
  auto host = std::make_shared<testing::FakeAudioHost>();
  auto clock = std::make_shared<testing::SteppedClock>();
  std::atomic<int> passes{0};
  SetupHooks hooks = program_hooks();
  hooks.start_audio = [&](SharedEngineHandle engine) {
    return AudioOutput::start(std::move(engine), host, clock);
  };
  // One pass instead of a thread that outlives the test.
  hooks.housekeeping = [&passes](std::shared_ptr<AppState> state, Shell& s) {
    housekeeping_pass(state, s);
    ++passes;
  };
  const std::vector<std::string> args = {"/usr/bin/velloran"};
  ASSERT_TRUE(setup(shell, args, hooks));
  ::unsetenv("VELLORAN_DATA_DIR");
  ::unsetenv("VELLORAN_NO_AUTOSTART");
  const auto state = shell.state();
  ASSERT_TRUE(state);

  EXPECT_TRUE(state->listening) << "the listener is started by setup";
  ASSERT_TRUE(eventually([&] { return passes == 1; }, 5s));

  // The widget opens 700 ms after start, on the main thread.
  ASSERT_TRUE(eventually([&] { return shell.run_main_thread_tasks() == 1; }, 5s));
  EXPECT_TRUE(state->visible);

  WindowEvent lost = FocusChanged{false};
  shell.window.fire(lost);
  EXPECT_FALSE(state->visible);

  ASSERT_NE(shell.tray(), nullptr);
  // Right after the hide, the tray click that took the focus is ignored.
  shell.tray()->spec.on_tray_event(TrayClick{MouseButton::Left, MouseButtonState::Up, {}});
  EXPECT_FALSE(state->visible);

  shell.tray()->spec.on_menu_event(MenuEvent{"toggle"});
  EXPECT_FALSE(state->settings.get().enabled);
  shell.tray()->spec.on_menu_event(MenuEvent{"open"});
  EXPECT_TRUE(state->visible);
}

}  // namespace
}  // namespace velloran
