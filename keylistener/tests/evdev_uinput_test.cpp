// The evdev backend through the kernel's own path: a virtual keyboard made through uinput,
// read from /dev/input. Skipped where the machine has no /dev/uinput.

#include <velloran/evdev_event_tap.h>
#include <velloran/key_listener.h>

#include "key_reports.h"
#include "linux_key_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velloran {
namespace {

using testing::KEY_NAMES;
using testing::reporting_to;
using testing::Reports;

constexpr const char* UINPUT = "/dev/uinput";
constexpr const char* INPUT_FOLDER = "/dev/input";

// A keyboard with the 106 keys that exists while the object does.
class VirtualKeyboard {
 public:
  // Throws std::runtime_error when the device cannot be made.
  VirtualKeyboard() : fd_(open(UINPUT, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(std::string("cannot open ") + UINPUT);
    bool made = ioctl(fd_, UI_SET_EVBIT, EV_KEY) == 0;
    for (const auto& [code, name] : KEY_NAMES) made = made && ioctl(fd_, UI_SET_KEYBIT, code) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, "velloran test keyboard", sizeof setup.name - 1);
    made = made && ioctl(fd_, UI_DEV_SETUP, &setup) == 0 && ioctl(fd_, UI_DEV_CREATE) == 0;
    if (!made) {
      close(fd_);
      throw std::runtime_error("cannot make a uinput keyboard");
    }
  }
  ~VirtualKeyboard() { destroy(); }
  VirtualKeyboard(const VirtualKeyboard&) = delete;
  VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

  // The name of its event device ("event7"); empty until the kernel has made it.
  std::string event_device() const {
    char sysname[64] = {};
    if (ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) return "";
    std::error_code error;
    const auto folder = std::filesystem::path("/sys/devices/virtual/input") / sysname;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("event")) return name;
    }
    return "";
  }

  void key(unsigned code, int value) {
    const input_event events[] = {record(EV_KEY, code, value), record(EV_SYN, SYN_REPORT, 0)};
    if (write(fd_, events, sizeof events) != static_cast<ssize_t>(sizeof events)) {
      throw std::runtime_error("cannot write to the uinput keyboard");
    }
  }
  void tap(unsigned code) {
    key(code, 1);
    key(code, 0);
  }

  // Unplugs the keyboard.
  void destroy() {
    if (fd_ < 0) return;
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
    fd_ = -1;
  }

 private:
  static input_event record(unsigned type, unsigned code, int value) {
    input_event event{};
    event.type = static_cast<std::uint16_t>(type);
    event.code = static_cast<std::uint16_t>(code);
    event.value = value;
    return event;
  }

  int fd_;
};

// Waits until the device node exists and opens; false after a few seconds.
bool wait_for_node(const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    if (!name.empty()) {
      const int fd =
          open((std::filesystem::path(INPUT_FOLDER) / name).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(EvdevUinput, KeysOfAVirtualKeyboardArriveAsThemselves) {
  if (!std::filesystem::exists(UINPUT)) {
    GTEST_SKIP() << UINPUT << " does not exist on this machine, so no virtual keyboard can be "
                 << "made; the stand-in device tests cover the backend without the kernel";
  }
  VirtualKeyboard keyboard;
  std::string node;
  for (int i = 0; i < 500 && node.empty(); ++i) {
    node = keyboard.event_device();
    if (node.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(wait_for_node(node)) << "no device node for the virtual keyboard";

  auto reports = std::make_shared<Reports>();
  auto backend = make_evdev_event_tap();
  ASSERT_TRUE(backend->preflight_listen_access());
  ASSERT_TRUE(start_listener(backend, reporting_to(reports)).has_value());

  std::vector<std::string> expected;
  for (const auto& [code, name] : KEY_NAMES) {
    keyboard.tap(code);
    expected.insert(expected.end(), {"+" + name, "-" + name});
  }
  // Left and right apart, auto-repeat ignored.
  keyboard.key(KEY_LEFTSHIFT, 1);
  keyboard.key(KEY_RIGHTSHIFT, 1);
  keyboard.key(KEY_RIGHTSHIFT, 2);
  keyboard.key(KEY_LEFTSHIFT, 0);
  keyboard.key(KEY_RIGHTSHIFT, 0);
  expected.insert(expected.end(), {"+ShiftLeft", "+ShiftRight", "-ShiftLeft", "-ShiftRight"});
  EXPECT_EQ(reports->wait_for(expected.size()), expected);

  // Unplugged with a key down: the key is released.
  keyboard.key(KEY_D, 1);
  expected.push_back("+KeyD");
  EXPECT_EQ(reports->wait_for(expected.size()), expected);
  keyboard.destroy();
  expected.push_back("-KeyD");
  EXPECT_EQ(reports->wait_for(expected.size()), expected);
}

}  // namespace
}  // namespace velloran
