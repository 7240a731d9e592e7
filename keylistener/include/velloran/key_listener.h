#pragma once

// The global key listener: reports every press and release of a physical key, in any
// application, to a callback running on a thread of its own ("tarvik").

#include <velloran/event_tap.h>
#include <velloran/keys.h>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace velloran {

enum class TapError { NoPermission, InstallFailed, Unsupported };

// The error's display text.
std::string_view tap_error_text(TapError error);

// Writes the display text alone; any width or alignment set on the stream is dropped.
std::ostream& operator<<(std::ostream& out, TapError error);

// Called on the listener thread with (released, key): released is false for a press.
using KeyCallback = std::move_only_function<void(bool released, Key key)>;

// The state of one installed listener, owned by its thread and handed to the tap as its
// user data, so it stays at one address while the tap exists.
struct TapContext {
  // Down flags by macOS virtual key code: 1 while the key is down as far as we know.
  std::array<std::uint8_t, 128> down{};
  KeyCallback callback;
  event_tap::Port* tap = nullptr;
  // Reads the tap's events and re-enables the tap.
  event_tap::Backend* backend = nullptr;
};

// Installs a listener over `backend` on a new thread and waits until that thread has
// reported. Any thread but the listener's; blocks until the install is done. On success the thread, the tap and the callback live on while the backend's
// run loop turns; on failure the callback has been released when this returns.
std::expected<void, TapError> start_listener(std::shared_ptr<event_tap::Backend> backend,
                                             KeyCallback callback);

}  // namespace velloran
