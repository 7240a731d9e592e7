#include <velloran/tray.h>

#include <cstdlib>
#include <vector>

#include <velloran/app_state.h>
#include <velloran/log.h>
#include <velloran/settings.h>
#include <velloran/tray_icon.h>
#include <velloran/window.h>

namespace velloran {

std::expected<void, std::string> build_tray(AppState& state, Shell& shell) {
  const bool enabled = state.settings.with([](Settings& s) { return s.enabled; });

  auto toggle = shell.create_check_item({"toggle", "Play notes while typing", true, {}}, enabled);
  if (!toggle) return std::unexpected(toggle.error());
  auto open = shell.create_item({"open", "Open Velloran", true, {}});
  if (!open) return std::unexpected(open.error());
  auto quit_item = shell.create_item({"quit", "Quit Velloran", true, {}});
  if (!quit_item) return std::unexpected(quit_item.error());
  auto separator = shell.create_separator();
  if (!separator) return std::unexpected(separator.error());
  const std::vector<std::shared_ptr<MenuEntry>> entries = {*toggle, *open, *separator, *quit_item};
  auto menu = shell.create_menu(entries);
  if (!menu) return std::unexpected(menu.error());
  state.toggle_item.set(*toggle);

  auto icon = shell.decode_png(tray_icon_png());
  if (!icon) return std::unexpected(icon.error());
  Shell* handle = &shell;  // the shell outlives its tray
  TrayIconSpec spec;
  spec.id = std::string(MAIN_TRAY);
  spec.tooltip = std::string(enabled ? TOOLTIP_ON : TOOLTIP_OFF);
  spec.menu = *menu;
  spec.menu_on_left_click = false;
  spec.on_menu_event = [handle](const MenuEvent& event) { handle_menu_event(*handle, event); };
  spec.on_tray_event = [handle](const TrayEvent& event) { handle_tray_event(*handle, event); };
  spec.icon = *icon;
  if (auto built = shell.create_tray_icon(std::move(spec)); !built) {
    return std::unexpected(built.error());
  }

  if (Window* window = main_window(shell)) {
    window->on_window_event(
        [handle, pin = state.pin](WindowEvent& event) { handle_window_event(*handle, pin, event); });
  }
  return {};
}

void set_enabled(Shell& shell, bool on) {
  const auto state = shell.state();
  if (!state) return;
  {
    std::lock_guard lock(state->engine->mutex);
    state->engine->engine.set_enabled(on);
  }
  state->settings.with([on](Settings& s) { s.enabled = on; });
  save_settings(*state);
  state->toggle_item.with([on](std::shared_ptr<CheckMenuItem>& item) {
    if (item) (void)item->set_checked(on);
  });
  if (TrayIcon* tray = shell.tray_by_id(MAIN_TRAY)) {
    (void)tray->set_tooltip(on ? TOOLTIP_ON : TOOLTIP_OFF);
  }
  if (on) state->audio.wake();
  (void)shell.emit("changed", "null");
}

void handle_menu_event(Shell& shell, const MenuEvent& event) {
  if (event.id == "open") {
    show_window(shell, std::nullopt);
  } else if (event.id == "quit") {
    quit(shell);
  } else if (event.id == "toggle") {
    const auto state = shell.state();
    if (!state) return;
    bool enabled = false;
    {
      std::lock_guard lock(state->engine->mutex);
      enabled = state->engine->engine.enabled();
    }
    set_enabled(shell, !enabled);
  }
}

void quit(Shell& shell) {
  if (shell.exit(0)) return;
  // The event loop would not take the request: do its exit steps here, then end.
  if (const auto state = shell.state()) {
    save_settings(*state);
    write_log(state->log_file, "exiting");
  }
  std::exit(0);
}

void handle_run_event(Shell& shell, RunEvent& event) {
  if (auto* request = std::get_if<ExitRequested>(&event)) {
    if (!request->code) request->prevent = true;
  } else if (std::holds_alternative<Exit>(event)) {
    if (const auto state = shell.state()) {
      save_settings(*state);
      write_log(state->log_file, "exiting");
    }
  }
}

}  // namespace velloran
