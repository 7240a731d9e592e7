#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <velloran/backing.h>
#include <velloran/layout.h>

namespace velloran {

struct AppState;

// The persisted user settings; every field has its default.
struct Settings {
  bool enabled = true;
  std::string instrument = "piano";
  Layout layout = Layout::Melodic;
  float key_volume = 0.8f;
  float backing_volume = 0.45f;
  bool follow_typing = true;
  std::optional<Style> backing_style;
  bool match_key = true;
  bool welcomed = false;
  bool autostart_set = false;

  bool operator==(const Settings&) const = default;
};

// Key and background volumes are kept between 0 and this.
inline constexpr float MAX_VOLUME = 1.5f;
inline float clamp_volume(float volume) {
  // Negative zero too, which would be written as -0.0.
  if (volume <= 0.0f) return 0.0f;
  return volume > MAX_VOLUME ? MAX_VOLUME : volume;
}

// The settings.json text of `settings`: indented, members in field order, no final line feed.
std::string settings_json(const Settings& settings);

// The record a settings.json text holds; none unless the whole text is one of the
// accepted forms.
std::optional<Settings> parse_settings(std::string_view text);

// What start-up read from settings.json.
struct LoadedSettings {
  // The file's record, or the defaults.
  Settings settings;
  // Why a settings.json that is there could not be read (it is then kept aside by the
  // first save); none when it was read or is missing.
  std::optional<std::string> unread;
};

// Reads settings.json once at start, following links, never blocking on a FIFO or device;
// the defaults when it is missing, not a regular file, unreadable or malformed.
LoadedSettings read_settings(const std::filesystem::path& settings_path);

// The record of read_settings alone.
Settings load_settings(const std::filesystem::path& settings_path);

// What one save leaves for the next; guarded by the settings mutex.
struct SettingsSaves {
  // Why settings.json could not be read at start; until a save has kept it as settings.bad.
  std::optional<std::string> unread;
  // The last save failed, and said so in the log.
  bool failing = false;
};

// Writes the current settings whole to a new settings.tmp, flushed to the disk, and moves
// it over settings.json (over the file a link there leads to, so that the link stays),
// holding the settings mutex throughout; an unread settings.json is first moved to
// settings.bad. The program goes on after a failure: the first of a run of failures is
// logged once the mutex is released. No other lock held.
void save_settings(AppState& state);

}  // namespace velloran
