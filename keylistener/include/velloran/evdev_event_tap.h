#pragma once

#include <velloran/event_tap.h>

#include <linux/input-event-codes.h>

#include <bitset>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace velloran {

// What an input device says it reports: its event types (EV_*) and its keys (KEY_*, BTN_*).
struct EvdevCapabilities {
  std::bitset<EV_CNT> event_types;
  std::bitset<KEY_CNT> keys;
};

// The capabilities of an open device, named by its entry in the device folder; none when
// the device gives none. The kernel's answer (EVIOCGBIT) unless a test stands in for it.
using EvdevProbe = std::function<std::optional<EvdevCapabilities>(int fd, std::string_view name)>;

// Whether a device is a keyboard: it reports key events, every letter key among them.
bool is_keyboard(const EvdevCapabilities& capabilities);

// The event-tap backend of the kernel's input devices: the key events of every keyboard
// among the event* devices of `folder`, read listen-only (no device is grabbed), following
// the keyboards that are plugged in or removed while the tap runs. Listen access is
// granted when at least one keyboard there can be opened for reading.
std::shared_ptr<event_tap::Backend> make_evdev_event_tap(
    std::filesystem::path folder = "/dev/input", EvdevProbe probe = {});

}  // namespace velloran
