#include <velloran/tray.h>

#include <cstdlib>

#include <velloran/app_state.h>
#include <velloran/log.h>
#include <velloran/settings.h>
#include <velloran/window.h>

namespace velloran {

void set_enabled(Shell& shell, bool on) {
  const auto state = shell.state();
  if (!state) return;
  with_engine(*state, [on](Engine& e) { e.set_enabled(on); });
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
    set_enabled(shell, !with_engine(*state, [](Engine& e) { return e.enabled(); }));
  }
}

namespace {
void exit_steps(Shell& shell) {
  if (const auto state = shell.state()) {
    save_settings(*state);
    write_log(state->log_file, "exiting");
  }
}
}  // namespace

void quit(Shell& shell) {
  if (shell.exit(0)) return;
  // The event loop would not take the request: do its exit steps here, then end.
  exit_steps(shell);
  // Other threads still run: end without running destructors under them.
  std::_Exit(0);
}

void handle_run_event(Shell& shell, RunEvent& event) {
  if (auto* request = std::get_if<ExitRequested>(&event)) {
    if (!request->code) request->prevent = true;
  } else if (std::holds_alternative<Exit>(event)) {
    exit_steps(shell);
  }
}

}  // namespace velloran
