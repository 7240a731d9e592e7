#pragma once

// A private X server for tests and benchmarks, and a keyboard that types into it.

#include <string>
#include <sys/types.h>

struct _XDisplay;

namespace velloran::testing {

// X key code = Linux input code + 8, on every X server.
inline constexpr unsigned X_OFFSET = 8;

// Xvfb on a display number that the server picks itself, so runs never collide.
class XvfbServer {
 public:
  // Throws std::runtime_error when the server does not come up.
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", for DISPLAY.
  const std::string& display() const { return display_; }
  // Ends the server and waits for it.
  void stop();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Fake key presses through XTest, by X key code, each one processed by the server before
// the call returns.
class XTestKeyboard {
 public:
  // Throws std::runtime_error when the display cannot be opened.
  explicit XTestKeyboard(const std::string& display);
  ~XTestKeyboard();
  XTestKeyboard(const XTestKeyboard&) = delete;
  XTestKeyboard& operator=(const XTestKeyboard&) = delete;

  void press(unsigned x_key_code);
  void release(unsigned x_key_code);

 private:
  void send(unsigned x_key_code, bool press);
  _XDisplay* display_;
};

}  // namespace velloran::testing
