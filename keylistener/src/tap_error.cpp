#include <velloran/key_listener.h>

#include <ostream>

namespace velloran {

std::string_view tap_error_text(TapError error) {
  switch (error) {
    case TapError::NoPermission: return "keyboard listening permission not granted";
    case TapError::InstallFailed: return "could not install the keyboard listener";
    case TapError::Unsupported: return "keyboard listening is not supported on this OS";
  }
  return "could not install the keyboard listener";
}

std::ostream& operator<<(std::ostream& out, TapError error) {
  const std::string_view text = tap_error_text(error);
  out.width(0);
  return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace velloran
