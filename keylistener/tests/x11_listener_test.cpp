/*
 * Runs the X11 event tap against a private Xvfb server and checks which key reports come out. A
 * fake keyboard sends X key codes to the server, and a Reports object behind the listener's
 * callback collects strings such as "+KeyA" for a press and "-KeyA" for a release. The fixture's
 * tests start the listener themselves, type, then compare the ordered reports with the expected
 * list. The two tests outside the fixture cover server start-up without standard input and
 * displays that cannot be opened.
 */
#include <velloran/key_listener.h>
#include <velloran/x11_event_tap.h>

#include "key_reports.h"
#include "linux_key_names.h"
#include "xvfb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velloran {
namespace {

using testing::KEY_NAMES;
using testing::LEFT_AND_RIGHT_MODIFIERS;
using testing::Reports;
using testing::X_OFFSET;
using testing::XTestKeyboard;
using testing::XvfbServer;
using testing::reporting_to;

class X11Listener : public ::testing::Test {
 protected:
  // make_x11_event_tap() takes no display name, so DISPLAY has to name this server before start()
  // runs.
  void SetUp() override {
    setenv("DISPLAY", server_.display().c_str(), 1);
    keyboard_.emplace(server_.display());
  }

  // Left out of SetUp so that a test can hold a key down before the listener exists.
  void start() { ASSERT_TRUE(start_listener(make_x11_event_tap(), reporting_to(reports_)).has_value()); }

  void tap(unsigned linux_code) {
    keyboard_->press(linux_code + X_OFFSET);
    keyboard_->release(linux_code + X_OFFSET);
  }

  // Declared before the keyboard and so destroyed after it: the keyboard closes its connection
  // while the server still runs.
  XvfbServer server_;
  std::optional<XTestKeyboard> keyboard_;
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

TEST_F(X11Listener, EveryKeyArrivesOnceAsItselfAndOtherKeysNotAtAll) {
  // The expected list is built from KEY_NAMES, so a key missing from that table would otherwise go
  // unnoticed.
  ASSERT_EQ(KEY_NAMES.size(), KEY_COUNT);
  start();
  std::vector<std::string> expected;
  // X key codes run from 8 to 255, which covers Linux codes 0 to 247. Codes without a name are
  // typed too but add nothing to the expected list, so a report for one of them breaks the
  // comparison.
  for (unsigned x_code = 8; x_code < 256; ++x_code) {
    keyboard_->press(x_code);
    keyboard_->release(x_code);
    const auto name = KEY_NAMES.find(x_code - X_OFFSET);
    if (name == KEY_NAMES.end()) continue;
    // Caps lock reports each press as a whole keystroke and its release not at all.
    expected.push_back("+" + name->second);
    expected.push_back("-" + name->second);
  }
  tap(KEY_A);  // last, so that nothing more can be on its way
  expected.insert(expected.end(), {"+KeyA", "-KeyA"});
  EXPECT_EQ(reports_->wait_for(expected.size()), expected);
}

// Both keys of a pair are down at once, so the left release has to be told apart while the right
// key is still held.
TEST_F(X11Listener, TellsLeftAndRightModifiersApart) {
  start();
  std::vector<std::string> expected;
  for (const auto& [left, right] : LEFT_AND_RIGHT_MODIFIERS) {
    keyboard_->press(left + X_OFFSET);
    keyboard_->press(right + X_OFFSET);
    keyboard_->release(left + X_OFFSET);
    keyboard_->release(right + X_OFFSET);
    const std::string& l = KEY_NAMES.at(left);
    const std::string& r = KEY_NAMES.at(right);
    expected.insert(expected.end(), {"+" + l, "+" + r, "-" + l, "-" + r});
  }
  EXPECT_EQ(reports_->wait_for(expected.size()), expected);
}

// Three presses and one release must give a single pair. The closing tap of D shows that a key
// whose earlier release was ignored is reported normally afterwards.
TEST_F(X11Listener, HeldKeyGivesOnePressAndReleaseOfAnEarlierKeyNothing) {
  keyboard_->press(KEY_D + X_OFFSET);  // before the listener
  start();
  keyboard_->release(KEY_D + X_OFFSET);
  for (unsigned code : {unsigned{KEY_A}, unsigned{KEY_LEFTSHIFT}, unsigned{KEY_CAPSLOCK}}) {
    keyboard_->press(code + X_OFFSET);
    keyboard_->press(code + X_OFFSET);
    keyboard_->press(code + X_OFFSET);
    keyboard_->release(code + X_OFFSET);
  }
  tap(KEY_D);
  const std::vector<std::string> expected = {"+KeyA",     "-KeyA",     "+ShiftLeft", "-ShiftLeft",
                                             "+CapsLock", "-CapsLock", "+KeyD",      "-KeyD"};
  EXPECT_EQ(reports_->wait_for(expected.size()), expected);
}

TEST_F(X11Listener, LosingTheServerEndsTheListenerButNotTheProcess) {
  std::weak_ptr<Reports> held = reports_;
  start();
  tap(KEY_A);
  EXPECT_EQ(reports_->wait_for(2), (std::vector<std::string>{"+KeyA", "-KeyA"}));
  // Drops the fixture's own reference; while it lasted, the weak pointer could not expire.
  reports_.reset();

  // The connection has to close first: Xlib's default handler for a lost connection exits the
  // process.
  keyboard_.reset();
  server_.stop();
  // The listener thread releases its callback once its run loop has returned.
  for (int i = 0; i < 500 && !held.expired(); ++i) {
    // At most 500 rounds of 10 ms, so a listener that never ends fails the test after about five
    // seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(held.expired());
}

// A test or benchmark started from a script may have no standard input at all, which puts
// the server's start-up pipe on the low descriptors it is handed over on.
TEST(XvfbServerStart, ComesUpWithStandardInputClosed) {
  // Kept far above the descriptors that the server's start-up takes; -1 when the test
  // itself runs without standard input.
  const int saved_stdin = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 100);
  if (saved_stdin >= 0) close(STDIN_FILENO);
  // The failure is kept as text so that standard input is restored before the check.
  std::string error;
  try {
    XvfbServer server;
    XTestKeyboard keyboard(server.display());
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (saved_stdin >= 0) {
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
  }
  EXPECT_EQ(error, "");
}

TEST(X11ListenerAccess, WithoutAReachableDisplayThereIsNoPermission) {
  const char* displays[] = {nullptr, "", ":65000"};
  for (const char* display : displays) {
    SCOPED_TRACE(display ? display : "unset");
    if (display) {
      setenv("DISPLAY", display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    auto backend = make_x11_event_tap();
    EXPECT_FALSE(backend->preflight_listen_access());
    EXPECT_FALSE(backend->request_listen_access());
    // The callback holds a copy of the token, so the weak pointer expires below only if the failed
    // start has let go of the callback.
    auto token = std::make_shared<int>();
    std::weak_ptr<int> held = token;
    EXPECT_EQ(start_listener(backend, [token](bool, Key) {}), std::unexpected(TapError::NoPermission));
    token.reset();
    EXPECT_TRUE(held.expired());
  }
}

}  // namespace
}  // namespace velloran
