#pragma once

// The tray menu's handler, the one sound switch, and the application's run events.

#include <string_view>

#include <velloran/shell.h>

namespace velloran {

inline constexpr std::string_view TOOLTIP_ON = "Velloran is on";
inline constexpr std::string_view TOOLTIP_OFF = "Velloran is off";

// Switches the sound on or off everywhere: engine, settings file, check mark, tooltip,
// audio output and page.
void set_enabled(Shell& shell, bool on);

// Main thread: "open", "quit" and "toggle".
void handle_menu_event(Shell& shell, const MenuEvent& event);

// Asks the shell to end the program with code 0; if it cannot, saves, logs and ends it here.
void quit(Shell& shell);

// Main thread: an exit request without a code is refused (the program lives in the tray);
// at the exit the settings are saved and "exiting" logged.
void handle_run_event(Shell& shell, RunEvent& event);

}  // namespace velloran
