#include <velloran/settings.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <velloran/app_state.h>
#include <velloran/log.h>
#include <velloran/quoted.h>

#include "file_io.h"

namespace velloran {

namespace fs = std::filesystem;

namespace {

// `file` with another extension; never `file` itself, whatever a link's target is named.
fs::path beside(const fs::path& file, const char* extension) {
  fs::path other = file;
  other.replace_extension(extension);
  if (other == file) other += std::string(".") + extension;
  return other;
}

std::string quoted(const fs::path& path) { return quoted_text(path.native()); }

// The file work of one save, with the settings mutex held; adds the lines to log.
std::expected<void, FileError> write_settings(AppState& state, std::vector<std::string>& lines) {
  std::error_code ec;
  const fs::path folder = state.settings_path.parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
  // A settings.json that is a link, as dotfile managers keep it, stays one.
  const fs::path file = follow_links(state.settings_path);
  const fs::path tmp = beside(file, "tmp");
  if (auto written = write_new_file(tmp, settings_json(state.settings.value)); !written) {
    return written;
  }
  if (std::optional<std::string>& unread = state.settings_saves.unread) {
    // The user's own text is not lost to the defaults.
    const fs::path bad = beside(file, "bad");
    if (std::rename(file.c_str(), bad.c_str()) == 0) {
      lines.push_back("could not read " + quoted(file) + ": " + *unread + "; kept it as " +
                      quoted(bad));
    } else if (errno != ENOENT) {
      return std::unexpected(FileError{errno});
    }
    unread.reset();
  }
  if (std::rename(tmp.c_str(), file.c_str()) != 0) return std::unexpected(FileError{errno});
  return sync_folder(file.parent_path());
}

}  // namespace

void save_settings(AppState& state) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(state.settings.mutex);
    auto saved = write_settings(state, lines);
    // A slider's every step fails alike on a full disk: one line for the lot.
    const bool was_failing = std::exchange(state.settings_saves.failing, !saved);
    if (!saved && !was_failing) {
      lines.push_back("could not save the settings to " + quoted(state.settings_path) + ": " +
                      saved.error().text());
    }
  }
  // The log mutex is never taken with the settings mutex held.
  for (std::string& line : lines) write_log(state.log_file, std::move(line));
}

}  // namespace velloran
