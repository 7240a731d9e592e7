#include <velloran/replies.h>

#include <velloran/app_info.h>
#include <velloran/app_state.h>
#include <velloran/event_tap.h>
#include <velloran/json_forms.h>
#include <velloran/shell.h>

namespace velloran {

void build_key_notes(const Engine& engine, KeyNotes& notes) {
  notes.count = 0;
  for (const Key key : ALL_KEYS) {
    if (auto note = engine.key_note(key)) notes.entries[notes.count++] = {key, *note};
  }
}

StateInfo get_state(Shell& shell, AppState& state) {
  StateInfo info;
  {
    std::lock_guard lock(state.engine->mutex);
    build_key_notes(state.engine->engine, info.key_notes);
    info.status = state.engine->engine.status();
  }
  state.settings.with([&](const Settings& s) {
    info.match_key = s.match_key;
    info.welcomed = s.welcomed;
  });
  info.permission = shell.keyboard_access()->preflight_listen_access();
  info.listening = state.listening.load();
  info.key_events = state.key_events.load();
  info.audio = state.audio.info();
  info.audio_callbacks = state.audio.callbacks();
  info.autostart = shell.autostart_is_enabled().value_or(false);
  return info;
}

BootstrapInfo bootstrap_info(const AppState& state) {
  return {std::string(VERSION), std::string(platform_name()), state.pieces};
}

std::string state_json(const StateInfo& info) {
  JsonWriter w;
  w.begin_object();
  w.key("status");
  write_json(w, info.status);
  w.key("permission").value(info.permission);
  w.key("listening").value(info.listening);
  w.key("key_events").value(info.key_events);
  w.key("audio");
  write_json(w, info.audio);
  w.key("audio_callbacks").value(info.audio_callbacks);
  w.key("autostart").value(info.autostart);
  w.key("match_key").value(info.match_key);
  w.key("welcomed").value(info.welcomed);
  w.key("key_notes").begin_object();
  for (std::size_t i = 0; i < info.key_notes.count; ++i) {
    const auto& entry = info.key_notes.entries[i];
    w.key(key_code(entry.key)).value(std::uint32_t{entry.note});
  }
  w.end_object();
  w.end_object();
  return w.take();
}

std::string bootstrap_json(const BootstrapInfo& info) {
  JsonWriter w;
  w.begin_object();
  w.key("version").value(info.version);
  w.key("platform").value(info.platform);
  w.key("instruments").begin_array();
  for (const Instrument& i : INSTRUMENTS) write_json(w, i);
  w.end_array();
  w.key("styles").begin_array();
  for (const StyleInfo& s : STYLES) write_json(w, s);
  w.end_array();
  w.key("pieces").begin_array();
  for (const PieceInfo& p : info.pieces) write_json(w, p);
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace velloran
