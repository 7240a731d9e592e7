#include <velloran/key_path.h>

#include <velloran/app_state.h>
#include <velloran/event_tap.h>
#include <velloran/json_writer.h>
#include <velloran/key_listener.h>
#include <velloran/log.h>

namespace velloran {

std::string key_payload(Key key, bool down, std::uint8_t note) {
  JsonWriter w;
  w.begin_object();
  w.key("code").value(key_code(key));
  w.key("down").value(down);
  w.key("note").value(std::uint32_t{note});
  w.end_object();
  return w.take();
}

void on_global_key(AppState& state, Shell& shell, bool released, Key key) {
  if (state.key_events.fetch_add(1) == 0) write_log(state.log_file, "first key event received");
  handle_key(state, shell, released, key);
}

void handle_key(AppState& state, Shell& shell, bool released, Key key) {
  if (released) {
    with_engine(state, [key](Engine& e) { e.key_up(key); });
    if (state.visible.load()) (void)shell.emit("key", key_payload(key, false, 0));
    return;
  }
  std::optional<NoteOn> sounded;
  bool idle = false;
  {
    std::lock_guard lock(state.engine->mutex);
    sounded = state.engine->engine.key_down(key);
    idle = state.engine->engine.is_idle();
  }
  // A switched-off engine may still be busy with a background.
  if (!idle) state.audio.wake();
  if (sounded && state.visible.load())
    (void)shell.emit("key", key_payload(key, true, sounded->note));
}

void start_keyboard_listener(const std::shared_ptr<AppState>& state, Shell& shell) {
  if (state->listening.load()) return;
  // One caller at a time installs; the others find it under way and leave it to it.
  bool expected = false;
  if (!state->listener_starting.compare_exchange_strong(expected, true)) return;
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag.store(false); }
  } release{state->listener_starting};
  // An installation that finished between the first test and the claim.
  if (state->listening.load()) return;

  // The listener's own access, not the keyboard permission: under Wayland without a
  // readable keyboard, X11 still hears the programs that run under Xwayland.
  const auto backend = shell.event_tap();
  if (!backend || !backend->preflight_listen_access()) return;
  Shell* shell_handle = &shell;  // the shell outlives every listener
  KeyCallback callback = [state, shell_handle](bool released, Key key) {
    on_global_key(*state, *shell_handle, released, key);
  };
  const auto started = start_listener(backend, std::move(callback));
  if (started) {
    state->listening.store(true);
    write_log(state->log_file, "keyboard listener installed");
  } else {
    write_log(state->log_file,
              "keyboard listener failed: " + std::string(tap_error_text(started.error())));
  }
}

void screen_key(AppState& state, Shell& shell, std::string_view code, bool down) {
  if (const auto key = key_from_code(code)) handle_key(state, shell, !down, *key);
}

}  // namespace velloran
