#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <velloran/session_event_tap.h>
#include <velloran/shell.h>

#include "autostart.h"
#include "page_assets.h"

class QSystemTrayIcon;

namespace velloran {

class ExitSignals;
class PageBridge;
class QtTrayIcon;
class QtWindow;
class SingleInstance;
class WidgetWindow;

// What the program hands the shell before it is built.
struct ShellConfig {
  // The command line, the program's path first.
  QStringList arguments;
  // Called in the running instance when the program is started again.
  std::function<void(Shell& shell, const QStringList& arguments, const QString& working_folder)>
      on_second_instance;
  // The page's commands; false when the name is none of them (the call is then unanswered).
  std::function<bool(Shell& shell, CommandCall& call)> on_command;
  // The page served to the widget window.
  std::span<const PageAsset> page = page_assets();
  // What the program did before the shell was built that the log should say.
  std::vector<std::string> startup_notes;
};

// The desktop shell over Qt: the widget window "main" with its page and bridge, the tray,
// single instance, start at login, folders, signals, restart and exit. Built and used on the
// main thread after the QApplication exists; the Shell calls may come from any thread.
class QtShell final : public Shell {
 public:
  // Null when a running instance took this launch's notice (the launch should end with 0).
  static std::expected<std::unique_ptr<QtShell>, std::string> build(ShellConfig config);
  ~QtShell() override;

  // Runs `setup` once the event loop is ready, then the loop; gives the process's exit code.
  // A failed setup ends the program with its message and status 1.
  int run(std::function<std::expected<void, std::string>(Shell&)> setup,
          std::function<void(Shell&, RunEvent&)> on_run_event);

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
  std::expected<std::optional<Monitor>, std::string> monitor_from_point(double x, double y) override;
  std::expected<std::shared_ptr<CheckMenuItem>, std::string> create_check_item(
      const MenuItemSpec& spec, bool checked) override;
  std::expected<std::shared_ptr<MenuEntry>, std::string> create_item(const MenuItemSpec& spec) override;
  std::expected<std::shared_ptr<MenuEntry>, std::string> create_separator() override;
  std::expected<std::shared_ptr<Menu>, std::string> create_menu(
      std::span<const std::shared_ptr<MenuEntry>> entries) override;
  std::expected<std::shared_ptr<Icon>, std::string> decode_png(std::span<const std::uint8_t> png) override;
  std::expected<void, std::string> create_tray_icon(TrayIconSpec spec) override;
  TrayIcon* tray_by_id(std::string_view id) override;

 private:
  explicit QtShell(ShellConfig config);
  void answer_call(const std::string& name, const std::string& payload,
                   std::function<void(bool, const std::string&)> answer);
  // Main thread: the exit request, then, unless it is prevented, the exit itself.
  void request_exit(std::optional<int> code);
  // The session's backends, chosen at the first call and kept.
  const SessionEventTaps& session_taps();

  ShellConfig config_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<ExitSignals> signals_;
  std::unique_ptr<WidgetWindow> widget_;
  std::unique_ptr<QtWindow> window_;
  PageBridge* bridge_ = nullptr;
  XdgAutostart autostart_;
  std::map<std::string, std::unique_ptr<QtTrayIcon>, std::less<>> trays_;
  std::function<void(Shell&, RunEvent&)> on_run_event_;
  bool exiting_ = false;
  int exit_code_ = 0;

  std::mutex state_mutex_;
  std::shared_ptr<AppState> state_;
  std::mutex tap_mutex_;
  std::optional<SessionEventTaps> taps_;
};

}  // namespace velloran
