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

// Reads settings.json once at start; the defaults when it is missing or malformed.
Settings load_settings(const std::filesystem::path& settings_path);

// Writes the current settings whole to settings.tmp and moves it over settings.json,
// holding the settings mutex throughout. A failure is dropped. No other lock held.
void save_settings(AppState& state);

}  // namespace velloran
