#pragma once

// A stand-in for /dev/input: a folder of FIFOs that the evdev backend opens as it would open
// event devices, fed with the records a kernel would send, and a probe that gives the
// capabilities each stand-in was made with (a FIFO answers no ioctl).

#include <velloran/evdev_event_tap.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace velloran::testing {

// A PC keyboard: key events, scan codes, LEDs and auto-repeat, every key of `KEY_NAMES`.
EvdevCapabilities keyboard_capabilities();
// A mouse: buttons and relative motion.
EvdevCapabilities mouse_capabilities();

class StandInDevices {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  StandInDevices();
  ~StandInDevices();
  StandInDevices(const StandInDevices&) = delete;
  StandInDevices& operator=(const StandInDevices&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Answers for the stand-ins by name, from any thread; none for other names.
  EvdevProbe probe() const;

  // A device `name` with these capabilities; it can be written to until it is destroyed,
  // even after its entry is removed. Throws std::runtime_error when it cannot be made.
  void add(const std::string& name, const EvdevCapabilities& capabilities);
  void add_keyboard(const std::string& name) { add(name, keyboard_capabilities()); }
  // An entry that no one can open, as an unreadable device is for a user without access
  // (a dangling link, since file modes do not stop root).
  void add_unopenable(const std::string& name);
  // Lets an unopenable entry be opened as a keyboard, then changes its attributes, as udev
  // gives a new device node its group and mode.
  void grant(const std::string& name);
  // Removes the device's entry, as unplugging a device does.
  void remove(const std::string& name);

  // Writes what a keyboard sends for one key: its scan code, the key event with `value`
  // (1 press, 0 release, 2 auto-repeat) and the end of the report. Throws
  // std::runtime_error when the records cannot be written whole.
  void key(const std::string& name, unsigned code, int value);
  void press(const std::string& name, unsigned code) { key(name, code, 1); }
  void release(const std::string& name, unsigned code) { key(name, code, 0); }
  void tap(const std::string& name, unsigned code) {
    press(name, code);
    release(name, code);
  }

 private:
  struct Probed;

  std::filesystem::path folder_;
  std::shared_ptr<Probed> probed_;
  // The writing end of each device, open for reading too, so that writes never wait for
  // the backend to open it and never fail once it has closed it.
  std::map<std::string, int> writers_;

  // Makes the FIFO at `path` and its writer for the device `name`.
  void make_device(const std::string& name, const std::filesystem::path& path,
                   const EvdevCapabilities& capabilities);
  // Where the link of an unopenable entry points.
  std::filesystem::path link_target(const std::string& name) const;
};

}  // namespace velloran::testing
