#include <velloran/program_hooks.h>

#include <velloran/housekeeping.h>
#include <velloran/key_path.h>
#include <velloran/selftest.h>
#include <velloran/tray.h>
#include <velloran/window.h>

namespace velloran {

SetupHooks program_hooks() {
  SetupHooks hooks;
  hooks.on_menu_event = [](Shell& shell, const MenuEvent& event) {
    handle_menu_event(shell, event);
  };
  hooks.on_tray_event = [](Shell& shell, const TrayEvent& event) {
    handle_tray_event(shell, event);
  };
  hooks.on_window_event = [](Shell& shell, bool pin, WindowEvent& event) {
    handle_window_event(shell, pin, event);
  };
  hooks.start_keyboard_listener = [](std::shared_ptr<AppState> state, Shell& shell) {
    start_keyboard_listener(state, shell);
  };
  hooks.housekeeping = [](std::shared_ptr<AppState> state, Shell& shell) {
    housekeeping(std::move(state), shell);
  };
  hooks.selftest = [](std::shared_ptr<AppState> state, Shell& shell) {
    selftest(std::move(state), shell);
  };
  hooks.show_at_launch = [](Shell& shell) { show_at_launch(shell); };
  return hooks;
}

}  // namespace velloran
