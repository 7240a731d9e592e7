#include <velloran/settings.h>

#include <array>
#include <cerrno>

#include <velloran/json_writer.h>

#include "file_io.h"
#include "json/read.h"
#include "json/names.h"

namespace velloran {

namespace {

constexpr std::array<std::string_view, 10> KEYS = {
    "enabled",       "instrument", "layout",   "key_volume", "backing_volume",
    "follow_typing", "backing_style", "match_key", "welcomed", "autostart_set"};

bool read_bool(const JsonValue& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool read_float(const JsonValue& v, float& out) {
  auto f = json_to_f32(v);
  if (!f) return false;
  out = *f;
  return true;
}

// Field `index` (in KEYS order) from `v`; false when `v` is not of the field's type.
bool read_field(Settings& s, std::size_t index, const JsonValue& v) {
  switch (index) {
    case 0: return read_bool(v, s.enabled);
    case 1:
      if (!v.is_string()) return false;
      s.instrument = v.get<std::string>();
      return true;
    case 2: {
      auto layout = json_layout(v);
      if (!layout) return false;
      s.layout = *layout;
      return true;
    }
    case 3: return read_float(v, s.key_volume);
    case 4: return read_float(v, s.backing_volume);
    case 5: return read_bool(v, s.follow_typing);
    case 6: {
      auto style = json_optional_style(v);
      if (!style) return false;
      s.backing_style = *style;
      return true;
    }
    case 7: return read_bool(v, s.match_key);
    case 8: return read_bool(v, s.welcomed);
    case 9: return read_bool(v, s.autostart_set);
    default: return false;
  }
}

}  // namespace

std::string settings_json(const Settings& s) {
  JsonWriter w(JsonWriter::Form::Indented);
  w.begin_object();
  w.key(KEYS[0]).value(s.enabled);
  w.key(KEYS[1]).value(s.instrument);
  w.key(KEYS[2]).value(layout_name(s.layout));
  w.key(KEYS[3]).value(s.key_volume);
  w.key(KEYS[4]).value(s.backing_volume);
  w.key(KEYS[5]).value(s.follow_typing);
  w.key(KEYS[6]).text_or_null(s.backing_style.transform(style_name));
  w.key(KEYS[7]).value(s.match_key);
  w.key(KEYS[8]).value(s.welcomed);
  w.key(KEYS[9]).value(s.autostart_set);
  w.end_object();
  return w.take();
}

std::optional<Settings> parse_settings(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return std::nullopt;
  Settings s;
  if (json->is_array()) {
    if (json->size() > KEYS.size()) return std::nullopt;
    for (std::size_t i = 0; i < json->size(); ++i) {
      if (!read_field(s, i, (*json)[i])) return std::nullopt;
    }
    return s;
  }
  if (!json->is_object()) return std::nullopt;
  std::array<bool, KEYS.size()> seen{};
  for (const auto& [key, value] : json->items()) {
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
      if (key != KEYS[i]) continue;
      if (seen[i] || !read_field(s, i, value)) return std::nullopt;
      seen[i] = true;
    }
  }
  return s;
}

LoadedSettings read_settings(const std::filesystem::path& settings_path) {
  auto text = read_regular_file(settings_path);
  if (!text) {
    const int error = text.error().error;
    // Nothing there (the folder may not even exist yet).
    if (error == ENOENT || error == ENOTDIR) return {};
    return {Settings{}, text.error().text()};
  }
  auto settings = parse_settings(*text);
  if (!settings) return {Settings{}, "not valid settings JSON"};
  return {*settings, std::nullopt};
}

Settings load_settings(const std::filesystem::path& settings_path) {
  return read_settings(settings_path).settings;
}

}  // namespace velloran
