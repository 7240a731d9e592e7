/*
 * Keeps start at login as one desktop entry file, whose existence is the whole state: enable()
 * writes it, disable() removes it and is_enabled() looks for it. Nothing is cached, so a change
 * made by another program is seen at the next call. Failures come back as text with the path and
 * the system's reason.
 */
#include "autostart.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <velloran/folders.h>

namespace velloran {

namespace {

constexpr char ENTRY_NAME[] = "Velloran.desktop";

std::string failure(const char* what, const std::filesystem::path& path, const std::error_code& error) {
  return std::string("could not ") + what + " " + path.string() + ": " + error.message();
}

}  // namespace

// The two passes must run in this order, since the second also has to escape the backslashes added
// by the first. For /opt/a$b the first gives "/opt/a\$b" and the second "/opt/a\\$b", each
// followed by --autostart. A backslash in the path ends up as four.
std::string autostart_exec_line(const std::filesystem::path& program) {
  // Quoted argument: backslash before the four characters special inside double quotes.
  std::string quoted = "\"";
  for (const char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += "\" --autostart";
  // Then the escapes of a desktop entry's string values, and the doubled percent sign that
  // keeps field codes out.
  std::string line;
  for (const char c : quoted) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\n': line += "\\n"; break;
      case '\t': line += "\\t"; break;
      case '\r': line += "\\r"; break;
      case '%': line += "%%"; break;
      default: line += c;
    }
  }
  return line;
}

XdgAutostart::XdgAutostart(std::filesystem::path autostart_folder, std::filesystem::path program)
    : folder_(std::move(autostart_folder)),
      entry_(folder_ / ENTRY_NAME),
      program_(std::move(program)) {}

std::filesystem::path XdgAutostart::default_folder() {
  // Without a home there is no folder: enabling then fails with the system's text.
  auto config = xdg_config_home();
  return config ? *config / "autostart" : std::filesystem::path();
}

std::expected<void, std::string> XdgAutostart::enable() const {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) return std::unexpected(failure("create", folder_, error));
  // Written beside the entry and then renamed, so a login never finds half a file. The name does
  // not end in .desktop, so a leftover is not taken for an entry.
  const std::filesystem::path temporary = entry_.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      return std::unexpected(failure("write", temporary, std::error_code(errno, std::generic_category())));
    }
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Velloran\n"
           "Comment=Velloran turns typing into music\n"
        << "Exec=" << autostart_exec_line(program_) << "\n"
        << "Icon=velloran\n"
           "Terminal=false\n"
           "StartupNotify=false\n"
           "X-GNOME-Autostart-enabled=true\n";
    // Buffered text may reach the disk only here, so a full disk can show up as late as this; the
    // check has to follow the close.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return std::unexpected(failure("write", temporary, std::make_error_code(std::errc::io_error)));
    }
  }
  std::filesystem::rename(temporary, entry_, error);
  if (error) {
    // A separate code, so the clean-up cannot overwrite the rename error reported below.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::unexpected(failure("write", entry_, error));
  }
  return {};
}

std::expected<void, std::string> XdgAutostart::disable() const {
  std::error_code error;
  // Removing a file that is not there is no error, so disabling twice succeeds.
  std::filesystem::remove(entry_, error);
  if (error) return std::unexpected(failure("remove", entry_, error));
  return {};
}

std::expected<bool, std::string> XdgAutostart::is_enabled() const {
  std::error_code error;
  // A missing file gives plain false; an error means the question could not be answered, as with a
  // folder that may not be searched.
  const bool exists = std::filesystem::exists(entry_, error);
  if (error) return std::unexpected(failure("read", entry_, error));
  return exists;
}

}  // namespace velloran
