#pragma once

// A desktop shell for tests: records every call in order (`calls()`), lets the test script
// answers (folders, failures, monitors, scale, sizes, tray rectangle) and drive events
// (window, tray, menu, main-thread tasks). Thread-safe where the real shell is.

#include <velloran/shell.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_event_tap.h"

namespace velloran::testing {

// An event tap whose listen access the test grants or refuses, counting the asks.
class ListenAccessTap : public FakeEventTap {
 public:
  using FakeEventTap::FakeEventTap;
  std::atomic<bool> granted{true};
  std::atomic<int> preflights{0};
  std::atomic<int> requests{0};

  bool preflight_listen_access() override;
  bool request_listen_access() override;
};

class FakeShell;

class FakeWindow : public Window {
 public:
  explicit FakeWindow(FakeShell& shell) : shell_(shell) {}

  // Scripted answers.
  std::expected<double, std::string> scale = 1.0;
  std::expected<PhysicalSize, std::string> size = PhysicalSize{388, 660};
  std::expected<std::optional<Monitor>, std::string> monitor = std::optional<Monitor>{};

  // What happened to the window.
  std::optional<PhysicalPosition> position() const;
  bool shown() const;
  int shows() const;
  int hides() const;
  int focuses() const;
  bool has_handler() const;

  // Delivers `event` to the registered handler as the main thread would.
  void fire(WindowEvent& event);

  std::expected<double, std::string> scale_factor() override;
  std::expected<PhysicalSize, std::string> outer_size() override;
  std::expected<void, std::string> set_position(PhysicalPosition position) override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> hide() override;
  std::expected<std::optional<Monitor>, std::string> current_monitor() override;
  void on_window_event(WindowEventHandler handler) override;

 private:
  FakeShell& shell_;
  mutable std::mutex mutex_;
  std::optional<PhysicalPosition> position_;
  bool shown_ = false;
  int shows_ = 0;
  int hides_ = 0;
  int focuses_ = 0;
  WindowEventHandler handler_;
};

class FakeCheckItem : public CheckMenuItem {
 public:
  FakeCheckItem(FakeShell& shell, MenuItemSpec item_spec, bool checked)
      : spec(std::move(item_spec)), shell_(shell), checked_(checked) {}
  const MenuItemSpec spec;
  bool checked() const;
  std::expected<void, std::string> set_checked(bool checked) override;

 private:
  FakeShell& shell_;
  mutable std::mutex mutex_;
  bool checked_;
};

class FakeMenuItem : public MenuEntry {
 public:
  explicit FakeMenuItem(std::optional<MenuItemSpec> item_spec) : spec(std::move(item_spec)) {}
  const std::optional<MenuItemSpec> spec;  // none for a separator
};

class FakeMenu : public Menu {
 public:
  explicit FakeMenu(std::vector<std::shared_ptr<MenuEntry>> menu_entries)
      : entries(std::move(menu_entries)) {}
  const std::vector<std::shared_ptr<MenuEntry>> entries;
};

class FakeIcon : public Icon {
 public:
  explicit FakeIcon(std::size_t png_size) : bytes(png_size) {}
  const std::size_t bytes;
};

class FakeTrayIcon : public TrayIcon {
 public:
  FakeTrayIcon(FakeShell& shell, TrayIconSpec icon_spec)
      : spec(std::move(icon_spec)), shell_(shell) {}
  const TrayIconSpec spec;
  std::expected<std::optional<Rect>, std::string> rectangle = std::optional<Rect>{};
  std::string tooltip() const;

  std::expected<std::optional<Rect>, std::string> rect() override;
  std::expected<void, std::string> set_tooltip(std::string_view text) override;

 private:
  FakeShell& shell_;
  mutable std::mutex mutex_;
  std::optional<std::string> tooltip_;
};

class FakeShell : public Shell {
 public:
  FakeShell();

  // Scripted folders; the resource folder defaults to none.
  std::expected<std::filesystem::path, std::string> resources =
      std::unexpected<std::string>("no resource folder");
  std::expected<std::filesystem::path, std::string> data = std::filesystem::path("data");
  std::expected<std::filesystem::path, std::string> config = std::filesystem::path("config");

  // What startup_notes gives.
  std::vector<std::string> notes;

  // Monitors that monitor_from_point searches (containment, first match).
  std::vector<Monitor> monitors;
  std::optional<std::string> monitor_error;

  // Makes the operation named `op` fail with `text` from now on. Names are those of
  // `calls()` up to the first space, such as "create_item", "emit", "autostart_enable".
  void fail(const std::string& op, std::string text);
  // Drops the widget window, as a shell without "main" would.
  void remove_window() { has_window_ = false; }

  std::shared_ptr<ListenAccessTap> tap = std::make_shared<ListenAccessTap>();
  // The backend that answers for the keyboard permission; none makes `tap` answer, as in an
  // X11 session.
  std::shared_ptr<ListenAccessTap> access;
  FakeWindow window{*this};

  // Every call, in order, as "op" or "op detail".
  std::vector<std::string> calls() const;
  // Adds a line to the call log (hooks of tests use it to show their place in an order).
  void record(std::string line);
  // Events sent to the web views: (name, payload).
  std::vector<std::pair<std::string, std::string>> events() const;
  std::vector<int> exit_codes() const;
  int restarts() const { return restarts_.load(); }
  bool autostart() const;
  void set_autostart(bool enabled);
  // The tray icon built by setup, null before.
  FakeTrayIcon* tray() const;
  // Runs the queued main-thread tasks; gives how many ran.
  int run_main_thread_tasks();

  void manage(std::shared_ptr<AppState> state) override;
  std::shared_ptr<AppState> state() override;
  std::expected<void, std::string> set_accessory_activation_policy() override;
  std::vector<std::string> startup_notes() override;
  std::expected<std::filesystem::path, std::string> resource_dir() override;
  std::expected<std::filesystem::path, std::string> data_dir() override;
  std::expected<std::filesystem::path, std::string> config_dir() override;
  std::expected<void, std::string> autostart_enable() override;
  std::expected<void, std::string> autostart_disable() override;
  std::expected<bool, std::string> autostart_is_enabled() override;
  std::shared_ptr<event_tap::Backend> event_tap() override;
  std::shared_ptr<event_tap::Backend> keyboard_access() override;
  void restart() override;
  std::expected<void, std::string> exit(int code) override;
  std::expected<void, std::string> run_on_main_thread(std::function<void()> task) override;
  std::expected<void, std::string> emit(std::string_view name, std::string payload) override;
  Window* webview_window(std::string_view label) override;
  std::expected<std::optional<Monitor>, std::string> monitor_from_point(double x,
                                                                        double y) override;
  std::expected<std::shared_ptr<CheckMenuItem>, std::string> create_check_item(
      const MenuItemSpec& spec, bool checked) override;
  std::expected<std::shared_ptr<MenuEntry>, std::string> create_item(
      const MenuItemSpec& spec) override;
  std::expected<std::shared_ptr<MenuEntry>, std::string> create_separator() override;
  std::expected<std::shared_ptr<Menu>, std::string> create_menu(
      std::span<const std::shared_ptr<MenuEntry>> entries) override;
  std::expected<std::shared_ptr<Icon>, std::string> decode_png(
      std::span<const std::uint8_t> png) override;
  std::expected<void, std::string> create_tray_icon(TrayIconSpec spec) override;
  TrayIcon* tray_by_id(std::string_view id) override;

  // Records the call and gives the scripted failure of `op`, if any.
  std::optional<std::string> call(const std::string& op, const std::string& detail = {});

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<int> exit_codes_;
  std::deque<std::function<void()>> tasks_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<FakeTrayIcon> tray_;
  bool autostart_ = false;
  bool has_window_ = true;
  std::atomic<int> restarts_{0};
};

}  // namespace velloran::testing
