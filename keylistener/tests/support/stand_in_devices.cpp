#include "stand_in_devices.h"

#include "linux_key_names.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace velloran::testing {

struct StandInDevices::Probed {
  std::mutex mutex;
  std::map<std::string, EvdevCapabilities, std::less<>> capabilities;
};

EvdevCapabilities keyboard_capabilities() {
  EvdevCapabilities capabilities;
  for (const unsigned type :
       std::initializer_list<unsigned>{EV_SYN, EV_KEY, EV_MSC, EV_LED, EV_REP}) {
    capabilities.event_types.set(type);
  }
  for (const auto& [code, name] : KEY_NAMES) capabilities.keys.set(code);
  return capabilities;
}

EvdevCapabilities mouse_capabilities() {
  EvdevCapabilities capabilities;
  for (const unsigned type : std::initializer_list<unsigned>{EV_SYN, EV_KEY, EV_REL, EV_MSC}) {
    capabilities.event_types.set(type);
  }
  for (const unsigned button : std::initializer_list<unsigned>{BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) {
    capabilities.keys.set(button);
  }
  return capabilities;
}

StandInDevices::StandInDevices() : probed_(std::make_shared<Probed>()) {
  std::string path = (std::filesystem::temp_directory_path() / "velloran-input-XXXXXX").string();
  if (!mkdtemp(path.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = path;
}

StandInDevices::~StandInDevices() {
  for (const auto& [name, fd] : writers_) close(fd);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

EvdevProbe StandInDevices::probe() const {
  return [probed = probed_](int, std::string_view name) -> std::optional<EvdevCapabilities> {
    std::lock_guard lock(probed->mutex);
    const auto found = probed->capabilities.find(name);
    if (found == probed->capabilities.end()) return std::nullopt;
    return found->second;
  };
}

void StandInDevices::add(const std::string& name, const EvdevCapabilities& capabilities) {
  make_device(name, folder_ / name, capabilities);
}

void StandInDevices::make_device(const std::string& name, const std::filesystem::path& path,
                                 const EvdevCapabilities& capabilities) {
  {
    // Known before the entry exists, since the backend may open it at once.
    std::lock_guard lock(probed_->mutex);
    probed_->capabilities[name] = capabilities;
  }
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + name);
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + name);
  // Room for every record a test writes, so that a write never waits or fails.
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  writers_[name] = fd;
}

std::filesystem::path StandInDevices::link_target(const std::string& name) const {
  return folder_ / ("target-of-" + name);
}

void StandInDevices::add_unopenable(const std::string& name) {
  std::filesystem::create_symlink(link_target(name), folder_ / name);
}

void StandInDevices::grant(const std::string& name) {
  make_device(name, link_target(name), keyboard_capabilities());
  const std::filesystem::path link = folder_ / name;
  if (utimensat(AT_FDCWD, link.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot touch " + name);
  }
}

void StandInDevices::remove(const std::string& name) { std::filesystem::remove(folder_ / name); }

void StandInDevices::key(const std::string& name, unsigned code, int value) {
  const auto record = [](unsigned type, unsigned event_code, int event_value) {
    input_event event{};
    event.type = static_cast<std::uint16_t>(type);
    event.code = static_cast<std::uint16_t>(event_code);
    event.value = event_value;
    return event;
  };
  const std::array<input_event, 3> records = {
      record(EV_MSC, MSC_SCAN, static_cast<int>(code)),
      record(EV_KEY, code, value),
      record(EV_SYN, SYN_REPORT, 0),
  };
  const ssize_t written = write(writers_.at(name), records.data(), sizeof records);
  if (written != static_cast<ssize_t>(sizeof records)) {
    throw std::runtime_error("cannot write to " + name);
  }
}

}  // namespace velloran::testing
