#pragma once

// The desktop shell as the application sees it: folders, state registry, start at login,
// windows, monitors, tray and menu, events to the page, main-thread dispatch and exit.
// The Qt shell implements it; tests use a fake. Every decision lives on our side of this
// interface, so the shell only maps its platform's calls and events onto it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velloran {

struct AppState;

namespace event_tap {
class Backend;
}

// Positions and sizes as the shell reports them: physical in pixels, logical in points.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// A rectangle in either unit, such as a tray icon's or the anchor the widget opens at.
struct Rect {
  std::variant<PhysicalPosition, LogicalPosition> position;
  std::variant<PhysicalSize, LogicalSize> size;
  bool operator==(const Rect&) const = default;
};

// A whole screen, in pixels (its work area is not used).
struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const Monitor&) const = default;
};

// Window events. A close request is kept from closing the window when the handler sets
// `prevent`.
struct CloseRequested {
  bool prevent = false;
};
struct FocusChanged {
  bool focused = false;
};
struct OtherWindowEvent {};
using WindowEvent = std::variant<CloseRequested, FocusChanged, OtherWindowEvent>;
using WindowEventHandler = std::function<void(WindowEvent& event)>;

// Tray icon events: clicks carry the button, its state and the icon's rectangle.
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Down, Up };
struct TrayClick {
  MouseButton button = MouseButton::Left;
  MouseButtonState state = MouseButtonState::Up;
  Rect rect;
};
struct TrayDoubleClick {
  MouseButton button = MouseButton::Left;
  Rect rect;
};
// The pointer entering, moving over or leaving the icon.
struct TrayPointer {
  Rect rect;
};
using TrayEvent = std::variant<TrayClick, TrayDoubleClick, TrayPointer>;
using TrayEventHandler = std::function<void(const TrayEvent& event)>;

// A click on a menu item, by the item's id.
struct MenuEvent {
  std::string id;
};
using MenuEventHandler = std::function<void(const MenuEvent& event)>;

// Run events of the application. An exit request is kept from ending the program when
// the handler sets `prevent`; `Exit` comes once, after which the process ends.
struct ExitRequested {
  std::optional<int> code;
  bool prevent = false;
};
struct Exit {};
struct OtherRunEvent {};
using RunEvent = std::variant<ExitRequested, Exit, OtherRunEvent>;

// One call of the page: the command's name, its payload as the page sent it (normally a
// JSON object) and the means to answer it once, with a JSON text or an error text.
using CommandAnswer = std::expected<std::string, std::string>;
struct CommandCall {
  std::string name;
  std::string payload;
  std::function<void(CommandAnswer answer)> answer;
};

// The widget window with its web view. Lives as long as the shell. Any thread; the shell
// does the work on its main thread.
class Window {
 public:
  virtual ~Window() = default;

  // Pixels per point.
  virtual std::expected<double, std::string> scale_factor() = 0;
  // Size with any frame, in pixels.
  virtual std::expected<PhysicalSize, std::string> outer_size() = 0;
  virtual std::expected<void, std::string> set_position(PhysicalPosition position) = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  // The monitor the window is on; none when the shell knows of none.
  virtual std::expected<std::optional<Monitor>, std::string> current_monitor() = 0;
  // Replaces the handler of this window's events; runs on the main thread.
  virtual void on_window_event(WindowEventHandler handler) = 0;
};

// Built menu parts. The check item keeps its handle so its mark can follow the sound
// switch; the others are only handed to `create_menu`.
class MenuEntry {
 public:
  virtual ~MenuEntry() = default;
};

class CheckMenuItem : public MenuEntry {
 public:
  virtual std::expected<void, std::string> set_checked(bool checked) = 0;
};

class Menu {
 public:
  virtual ~Menu() = default;
};

// A decoded image for the tray icon.
class Icon {
 public:
  virtual ~Icon() = default;
};

// A tray icon the shell keeps for the life of the process.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  // The icon's rectangle, read on the main thread; none when the shell cannot tell.
  virtual std::expected<std::optional<Rect>, std::string> rect() = 0;
  // Applied on the main thread; returns once it is done.
  virtual std::expected<void, std::string> set_tooltip(std::string_view text) = 0;
};

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

struct TrayIconSpec {
  std::string id;
  std::string tooltip;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;
  MenuEventHandler on_menu_event;
  TrayEventHandler on_tray_event;
  std::shared_ptr<Icon> icon;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // State registry: setup hands the one AppState over; handlers take it from here.
  virtual void manage(std::shared_ptr<AppState> state) = 0;
  // Null until setup has registered it.
  virtual std::shared_ptr<AppState> state() = 0;

  // No taskbar entry or menu bar of our own.
  virtual std::expected<void, std::string> set_accessory_activation_policy() = 0;

  // Lines for the log about what the shell did before the log was open (such as running
  // the page without its sandbox); setup writes them after its first line.
  virtual std::vector<std::string> startup_notes() = 0;

  // The application's resource folder; an error when it has none.
  virtual std::expected<std::filesystem::path, std::string> resource_dir() = 0;
  // The per-application data folder (the log) and configuration folder (the settings).
  virtual std::expected<std::filesystem::path, std::string> data_dir() = 0;
  virtual std::expected<std::filesystem::path, std::string> config_dir() = 0;

  // Start at login, as an entry that starts the program with "--autostart".
  virtual std::expected<void, std::string> autostart_enable() = 0;
  virtual std::expected<void, std::string> autostart_disable() = 0;
  virtual std::expected<bool, std::string> autostart_is_enabled() = 0;

  // The backend that the key listener installs its tap with.
  virtual std::shared_ptr<event_tap::Backend> event_tap() = 0;
  // The backend whose listen access is the keyboard permission: whether keys typed in
  // every app can be heard. Under Wayland without a readable keyboard device it is not
  // `event_tap`, which then hears only the programs that run under Xwayland.
  virtual std::shared_ptr<event_tap::Backend> keyboard_access() = 0;

  // Cleans up, starts the program anew and ends this process.
  virtual void restart() = 0;
  // Asks the event loop to end with `code`; the run events follow.
  virtual std::expected<void, std::string> exit(int code) = 0;
  // Any thread: queues `task` for the main thread.
  virtual std::expected<void, std::string> run_on_main_thread(std::function<void()> task) = 0;
  // Any thread: sends the event `name` with the JSON text `payload` to every web view.
  virtual std::expected<void, std::string> emit(std::string_view name, std::string payload) = 0;

  // The window labelled `label` that has a web view of its own; null when there is none.
  virtual Window* webview_window(std::string_view label) = 0;
  // The monitor that holds the point (pixels); none when no monitor does.
  virtual std::expected<std::optional<Monitor>, std::string> monitor_from_point(double x,
                                                                                double y) = 0;

  // Tray and menu, built once on the main thread during setup.
  virtual std::expected<std::shared_ptr<CheckMenuItem>, std::string> create_check_item(
      const MenuItemSpec& spec, bool checked) = 0;
  virtual std::expected<std::shared_ptr<MenuEntry>, std::string> create_item(
      const MenuItemSpec& spec) = 0;
  virtual std::expected<std::shared_ptr<MenuEntry>, std::string> create_separator() = 0;
  virtual std::expected<std::shared_ptr<Menu>, std::string> create_menu(
      std::span<const std::shared_ptr<MenuEntry>> entries) = 0;
  virtual std::expected<std::shared_ptr<Icon>, std::string> decode_png(
      std::span<const std::uint8_t> png) = 0;
  virtual std::expected<void, std::string> create_tray_icon(TrayIconSpec spec) = 0;
  // The tray icon with `id`; null when there is none.
  virtual TrayIcon* tray_by_id(std::string_view id) = 0;
};

}  // namespace velloran
