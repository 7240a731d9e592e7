#pragma once

// The widget window "main": showing it at the tray icon or the top right of its monitor,
// hiding it, and the tray-click, window, second-launch and launch handlers that do so.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <velloran/shell.h>

namespace velloran {

inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view MAIN_TRAY = "main";
// Tray clicks this soon after a hide are ignored: the click that hid the widget by taking
// its focus must not open it again.
inline constexpr std::chrono::milliseconds TRAY_CLICK_GUARD{250};
inline constexpr std::chrono::milliseconds SHOW_AT_LAUNCH_DELAY{700};

// The widget's window with its web view; null when there is none.
Window* main_window(Shell& shell);

// Places the widget at `anchor` (or the tray icon, or the top right), shows and focuses it.
// A rectangle without width or height, given or read from the tray, counts as none.
void show_window(Shell& shell, std::optional<Rect> anchor);

// Hides the widget and notes when.
void hide_window(Shell& shell);

// Main thread. A left-button release toggles the widget, but opens it only when it was
// hidden more than 250 ms before `now`.
void handle_tray_event(Shell& shell, const TrayEvent& event,
                       std::chrono::steady_clock::time_point now);
void handle_tray_event(Shell& shell, const TrayEvent& event);

// Main thread. A close request only hides; losing the focus hides unless pinned.
void handle_window_event(Shell& shell, bool pin, WindowEvent& event);

// A second launch shows this instance's widget; its arguments are dropped.
void handle_second_instance(Shell& shell, const std::vector<std::string>& args,
                            const std::filesystem::path& cwd);

// Body of a short-lived thread: after 700 ms, shows the widget on the main thread.
void show_at_launch(Shell& shell);

// Sleeps the whole of `duration`, however often a signal interrupts it.
void sleep_fully(std::chrono::steady_clock::duration duration);

}  // namespace velloran
