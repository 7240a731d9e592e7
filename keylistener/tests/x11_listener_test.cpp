#include <velloran/key_listener.h>
#include <velloran/x11_event_tap.h>

#include "xvfb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velloran {
namespace {

using testing::X_OFFSET;
using testing::XTestKeyboard;
using testing::XvfbServer;

// What the listener reported: "+KeyA" for a press, "-KeyA" for a release.
class Reports {
 public:
  void add(bool released, Key key) {
    std::lock_guard lock(mutex_);
    calls_.push_back((released ? "-" : "+") + std::string(key_code(key)));
    changed_.notify_all();
  }

  // The reports once there are `count` of them, or those that came within a few seconds.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= count; });
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

// Shared with the listener thread, which may outlive the test's objects.
KeyCallback reporting_to(std::shared_ptr<Reports> reports) {
  return [reports](bool released, Key key) { reports->add(released, key); };
}

class X11Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DISPLAY", server_.display().c_str(), 1);
    keyboard_.emplace(server_.display());
  }

  void start() { ASSERT_TRUE(start_listener(make_x11_event_tap(), reporting_to(reports_)).has_value()); }

  void tap(unsigned linux_code) {
    keyboard_->press(linux_code + X_OFFSET);
    keyboard_->release(linux_code + X_OFFSET);
  }

  XvfbServer server_;
  std::optional<XTestKeyboard> keyboard_;
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

// Which physical key each Linux input code is, by its KeyboardEvent.code name.
const std::map<unsigned, std::string> KEY_NAMES = {
    {KEY_ESC, "Escape"}, {KEY_1, "Digit1"}, {KEY_2, "Digit2"}, {KEY_3, "Digit3"},
    {KEY_4, "Digit4"}, {KEY_5, "Digit5"}, {KEY_6, "Digit6"}, {KEY_7, "Digit7"},
    {KEY_8, "Digit8"}, {KEY_9, "Digit9"}, {KEY_0, "Digit0"}, {KEY_MINUS, "Minus"},
    {KEY_EQUAL, "Equal"}, {KEY_BACKSPACE, "Backspace"}, {KEY_TAB, "Tab"}, {KEY_Q, "KeyQ"},
    {KEY_W, "KeyW"}, {KEY_E, "KeyE"}, {KEY_R, "KeyR"}, {KEY_T, "KeyT"}, {KEY_Y, "KeyY"},
    {KEY_U, "KeyU"}, {KEY_I, "KeyI"}, {KEY_O, "KeyO"}, {KEY_P, "KeyP"},
    {KEY_LEFTBRACE, "BracketLeft"}, {KEY_RIGHTBRACE, "BracketRight"}, {KEY_ENTER, "Enter"},
    {KEY_LEFTCTRL, "ControlLeft"}, {KEY_A, "KeyA"}, {KEY_S, "KeyS"}, {KEY_D, "KeyD"},
    {KEY_F, "KeyF"}, {KEY_G, "KeyG"}, {KEY_H, "KeyH"}, {KEY_J, "KeyJ"}, {KEY_K, "KeyK"},
    {KEY_L, "KeyL"}, {KEY_SEMICOLON, "Semicolon"}, {KEY_APOSTROPHE, "Quote"},
    {KEY_GRAVE, "Backquote"}, {KEY_LEFTSHIFT, "ShiftLeft"}, {KEY_BACKSLASH, "Backslash"},
    {KEY_Z, "KeyZ"}, {KEY_X, "KeyX"}, {KEY_C, "KeyC"}, {KEY_V, "KeyV"}, {KEY_B, "KeyB"},
    {KEY_N, "KeyN"}, {KEY_M, "KeyM"}, {KEY_COMMA, "Comma"}, {KEY_DOT, "Period"},
    {KEY_SLASH, "Slash"}, {KEY_RIGHTSHIFT, "ShiftRight"}, {KEY_KPASTERISK, "NumpadMultiply"},
    {KEY_LEFTALT, "AltLeft"}, {KEY_SPACE, "Space"}, {KEY_CAPSLOCK, "CapsLock"},
    {KEY_F1, "F1"}, {KEY_F2, "F2"}, {KEY_F3, "F3"}, {KEY_F4, "F4"}, {KEY_F5, "F5"},
    {KEY_F6, "F6"}, {KEY_F7, "F7"}, {KEY_F8, "F8"}, {KEY_F9, "F9"}, {KEY_F10, "F10"},
    {KEY_NUMLOCK, "NumLock"}, {KEY_SCROLLLOCK, "ScrollLock"}, {KEY_KP7, "Numpad7"},
    {KEY_KP8, "Numpad8"}, {KEY_KP9, "Numpad9"}, {KEY_KPMINUS, "NumpadSubtract"},
    {KEY_KP4, "Numpad4"}, {KEY_KP5, "Numpad5"}, {KEY_KP6, "Numpad6"}, {KEY_KPPLUS, "NumpadAdd"},
    {KEY_KP1, "Numpad1"}, {KEY_KP2, "Numpad2"}, {KEY_KP3, "Numpad3"}, {KEY_KP0, "Numpad0"},
    {KEY_KPDOT, "NumpadDecimal"}, {KEY_102ND, "IntlBackslash"}, {KEY_F11, "F11"},
    {KEY_F12, "F12"}, {KEY_KPENTER, "NumpadEnter"}, {KEY_RIGHTCTRL, "ControlRight"},
    {KEY_KPSLASH, "NumpadDivide"}, {KEY_SYSRQ, "PrintScreen"}, {KEY_RIGHTALT, "AltRight"},
    {KEY_HOME, "Home"}, {KEY_UP, "ArrowUp"}, {KEY_PAGEUP, "PageUp"}, {KEY_LEFT, "ArrowLeft"},
    {KEY_RIGHT, "ArrowRight"}, {KEY_END, "End"}, {KEY_DOWN, "ArrowDown"},
    {KEY_PAGEDOWN, "PageDown"}, {KEY_INSERT, "Insert"}, {KEY_DELETE, "Delete"},
    {KEY_KPEQUAL, "NumpadEqual"}, {KEY_PAUSE, "Pause"}, {KEY_LEFTMETA, "MetaLeft"},
    {KEY_RIGHTMETA, "MetaRight"}, {KEY_COMPOSE, "ContextMenu"},
};

TEST_F(X11Listener, EveryKeyArrivesOnceAsItselfAndOtherKeysNotAtAll) {
  ASSERT_EQ(KEY_NAMES.size(), KEY_COUNT);
  start();
  std::vector<std::string> expected;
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

TEST_F(X11Listener, TellsLeftAndRightModifiersApart) {
  start();
  std::vector<std::string> expected;
  const std::pair<unsigned, unsigned> pairs[] = {{KEY_LEFTSHIFT, KEY_RIGHTSHIFT},
                                                 {KEY_LEFTCTRL, KEY_RIGHTCTRL},
                                                 {KEY_LEFTALT, KEY_RIGHTALT},
                                                 {KEY_LEFTMETA, KEY_RIGHTMETA}};
  for (const auto& [left, right] : pairs) {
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
  reports_.reset();

  keyboard_.reset();
  server_.stop();
  // The listener thread releases its callback once its run loop has returned.
  for (int i = 0; i < 500 && !held.expired(); ++i) {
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
    auto token = std::make_shared<int>();
    std::weak_ptr<int> held = token;
    EXPECT_EQ(start_listener(backend, [token](bool, Key) {}), std::unexpected(TapError::NoPermission));
    token.reset();
    EXPECT_TRUE(held.expired());
  }
}

}  // namespace
}  // namespace velloran
