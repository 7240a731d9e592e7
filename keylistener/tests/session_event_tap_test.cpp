#include <velloran/session_event_tap.h>

#include "fake_event_tap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace velloran {
namespace {

using testing::FakeEventTap;

// Sets or unsets an environment variable (null) for the life of the object.
class Environment {
 public:
  Environment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~Environment() { set(old_ ? old_->c_str() : nullptr); }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  void set(const char* value) {
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SessionEventTap, KnowsAWaylandSessionByItsVariables) {
  const struct {
    const char* wayland_display;
    const char* session_type;
    bool wayland;
  } cases[] = {
      {"wayland-0", nullptr, true}, {"wayland-0", "x11", true}, {"", nullptr, true},
      {nullptr, "wayland", true},   {nullptr, "x11", false},    {nullptr, "Wayland", false},
      {nullptr, "", false},         {nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.wayland_display ? c.wayland_display : "unset") + " / " +
                 (c.session_type ? c.session_type : "unset"));
    Environment display("WAYLAND_DISPLAY", c.wayland_display);
    Environment type("XDG_SESSION_TYPE", c.session_type);
    EXPECT_EQ(wayland_session(), c.wayland);
  }
}

// Under Wayland without a readable keyboard device, X11 still listens (it hears the
// Xwayland programs) while the devices answer for the access, which is then missing.
TEST(SessionEventTap, ListensAndAnswersForAccessBySessionAndDeviceAccess) {
  enum Side { Evdev, X11 };
  const struct {
    bool wayland;
    bool evdev_access;
    Side listener;
    Side access;
  } cases[] = {
      {true, true, Evdev, Evdev},
      {true, false, X11, Evdev},
      {false, true, X11, X11},
      {false, false, X11, X11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "wayland " << c.wayland << ", access " << c.evdev_access);
    auto evdev = std::make_shared<FakeEventTap>();
    evdev->permission = c.evdev_access;
    auto x11 = std::make_shared<FakeEventTap>();
    const auto side = [&](Side s) { return s == Evdev ? evdev.get() : x11.get(); };
    const auto chosen = choose_event_taps(c.wayland, evdev, x11);
    EXPECT_EQ(chosen.listener.get(), side(c.listener));
    EXPECT_EQ(chosen.access.get(), side(c.access));
  }
}

}  // namespace
}  // namespace velloran
