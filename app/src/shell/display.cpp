/*
 * Chooses Qt's platform by really connecting to a display, not just by looking at the variables. A
 * platform outside xcb and wayland is left as the user set it; otherwise X is tried first, then
 * Wayland, and the result goes into QT_QPA_PLATFORM. Since it changes the environment, it must run
 * before Qt and before other threads that read it.
 */
#include "display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace velloran {

namespace {

// A variable set to the empty string counts as unset.
bool present(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] != '\0';
}

bool x_display_reachable() {
  int screen = 0;
  // A failed connection is still returned as an object that carries the error, so the pointer
  // alone proves nothing.
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  const bool ok = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return ok;
}

bool wayland_display_reachable() {
  // WAYLAND_DISPLAY must be set and not empty, which prepare_display checks first: a null pointer
  // or front() on an empty string would be undefined behaviour.
  std::string path = std::getenv("WAYLAND_DISPLAY");
  if (path.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    // A bare name lies in the runtime folder: wayland-0 becomes /run/user/1000/wayland-0 when that
    // is XDG_RUNTIME_DIR.
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  // Equal is too long as well, because the terminating zero is copied too.
  if (path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::expected<void, std::string> prepare_display() {
  if (present("QT_QPA_PLATFORM")) {
    // A platform that needs no display server (offscreen, vnc) is the user's to choose.
    const std::string platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != "xcb" && !platform.starts_with("wayland")) return {};
  }
  if (present("DISPLAY")) {
    if (x_display_reachable()) {
      // XWayland too, even where the session asks Qt for Wayland.
      setenv("QT_QPA_PLATFORM", "xcb", 1);
      return {};
    }
    // With a Wayland display also named, a dead X display is no error yet and Wayland gets its
    // try.
    if (!present("WAYLAND_DISPLAY")) {
      return std::unexpected(std::string("cannot open the X display ") + std::getenv("DISPLAY"));
    }
  }
  if (present("WAYLAND_DISPLAY")) {
    if (!wayland_display_reachable()) {
      return std::unexpected(std::string("cannot reach the Wayland display ") +
                             std::getenv("WAYLAND_DISPLAY"));
    }
    setenv("QT_QPA_PLATFORM", "wayland", 1);
    return {};
  }
  return std::unexpected("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

}  // namespace velloran
