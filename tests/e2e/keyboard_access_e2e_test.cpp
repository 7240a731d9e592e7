// The real program in a Wayland session (Qt still on the X server, through Xwayland as the
// program chooses) whose keyboard devices are stand-ins: without a readable one the page
// asks for access while the X11 listener keeps hearing the X programs; with one, the
// devices are listened to and nothing is asked.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "desktop.h"
#include "program.h"
#include "stand_in_devices.h"

namespace velloran::testing {
namespace {

using namespace std::chrono_literals;

class KeyboardAccessE2eTest : public ::testing::Test {
 protected:
  void start() {
    program.emplace(desktop, Program::Options{.env = wayland_session(devices.folder())});
    ASSERT_TRUE(program->wait_for_log("keyboard listener installed")) << program->output();
    ASSERT_TRUE(wait_until([&] { return widget_geometry(desktop).has_value(); }, 15s));
  }

  // Whether `condition`, a script expression that may await, holds in the page within 15 s.
  bool page_shows(const std::string& condition) {
    const auto result = drive_page(
        desktop, program->debug_port(),
        {"eval", "(async () => { for (const end = Date.now() + 15000; Date.now() < end;"
                 " await new Promise((r) => setTimeout(r, 50))) { if (" + condition +
                     ") return true; } return false; })()"});
    return result.status == 0 && result.output == "true\n";
  }

  Desktop desktop;
  StandInDevices devices;
  std::optional<Program> program;
};

const std::string STATE = "(await window.velloranShell.invoke('get_state', {}))";
const std::string NOTICE_HIDDEN = "document.getElementById('permission').hidden";

TEST_F(KeyboardAccessE2eTest, WithoutAReadableKeyboardTheNoticeShowsWhileXKeysStillSound) {
  devices.add_unopenable("event0");
  start();
  EXPECT_TRUE(page_shows(STATE + ".permission === false && " + STATE + ".listening === true"));
  // As the page shows a missing permission, with both of its buttons on one row.
  EXPECT_TRUE(page_shows(
      "!" + NOTICE_HIDDEN + " && document.getElementById('welcome').hidden"
      " && document.getElementById('state-line').textContent === 'Needs permission'"
      " && document.getElementById('fact-keyboard').textContent === 'Waiting for permission'"
      " && ((b) => b[0].offsetTop === b[1].offsetTop)(document.querySelectorAll('#permission .btn'))"));

  const auto levels = levels_of_typing(desktop);
  ASSERT_TRUE(levels);
  EXPECT_GT(levels->after, 1e-3) << "nothing heard; log:\n" << program->log();

  // Access that comes later is seen at the next look.
  devices.grant("event0");
  EXPECT_TRUE(page_shows(STATE + ".permission === true && " + NOTICE_HIDDEN));
}

TEST_F(KeyboardAccessE2eTest, WithAReadableKeyboardItIsListenedToAndNothingIsAsked) {
  devices.add_keyboard("event0");
  start();
  EXPECT_TRUE(page_shows(STATE + ".permission === true && " + STATE + ".listening === true && " +
                         NOTICE_HIDDEN +
                         " && document.getElementById('state-line').textContent === 'On · Piano'"));
  devices.tap("event0", KEY_A);
  EXPECT_TRUE(program->wait_for_log("first key event received")) << program->log();
}

}  // namespace
}  // namespace velloran::testing
