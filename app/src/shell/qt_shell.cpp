#include "qt_shell.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <velloran/folders.h>
#include <velloran/json_writer.h>
#include <velloran/session_event_tap.h>

#include "exit_signals.h"
#include "main_thread.h"
#include "page_bridge.h"
#include "page_view.h"
#include "qt_tray.h"
#include "qt_window.h"
#include "screens.h"
#include "single_instance.h"
#include "widget_window.h"

namespace velloran {

namespace {

constexpr char FOLDER_NAME[] = "velloran";

// $0 is the old process, "$@" the program and its arguments: data, never code.
constexpr char RESTART_SCRIPT[] =
    "i=0; while kill -0 \"$0\" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done; "
    "exec \"$@\"";

// Marks the descriptors instead of closing them, so this process can go on using them until it
// ends. If the folder cannot be read, the loop has no entries and nothing is marked.
void close_on_exec_all() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    // Standard input, output and error stay open for the new process.
    if (fd <= STDERR_FILENO) continue;
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

std::filesystem::path program_path() {
  return QCoreApplication::applicationFilePath().toStdString();
}

}  // namespace

QtShell::QtShell(ShellConfig config)
    : config_(std::move(config)), autostart_(XdgAutostart::default_folder(), program_path()) {}

// `window_` was built over `*widget_`, so it goes first. The bridge is a child of the widget and
// is deleted with it.
QtShell::~QtShell() {
  trays_.clear();
  window_.reset();
  widget_.reset();
}

std::expected<std::unique_ptr<QtShell>, std::string> QtShell::build(ShellConfig config) {
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<QtShell> shell(new QtShell(std::move(config)));

  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return std::unexpected(std::string("could not find the runtime folder"));
  // Claimed first, so that a second launch returns before a window or a web profile has been made.
  auto instance = SingleInstance::claim(runtime, shell->config_.arguments, QDir::currentPath());
  if (!instance) return std::unexpected(instance.error());
  if (!*instance) return nullptr;
  shell->instance_ = std::move(*instance);
  // The callbacks keep the shell's plain address. It stays right when the unique_ptr is returned,
  // since only the pointer moves and not the object.
  shell->instance_->set_notice([raw = shell.get()](const QStringList& arguments, const QString& folder) {
    if (raw->config_.on_second_instance) raw->config_.on_second_instance(*raw, arguments, folder);
  });

  // A signal takes the same way as any other exit request, so the run-event callback can prevent
  // it.
  auto exit_signals = ExitSignals::install([raw = shell.get()] { raw->request_exit(0); });
  if (!exit_signals) return std::unexpected(exit_signals.error());
  shell->signals_ = std::move(*exit_signals);

  shell->widget_ = std::make_unique<WidgetWindow>();
  WidgetWindow* widget = shell->widget_.get();
  shell->window_ = std::make_unique<QtWindow>(*widget);
  shell->bridge_ = new PageBridge(
      [raw = shell.get()](const std::string& name, const std::string& payload, PageBridge::Answer answer) {
        raw->answer_call(name, payload, std::move(answer));
      },
      [widget](int phase, int x, int y) { widget->drag(phase, QPoint(x, y)); }, widget);
  load_page(*widget, *shell->bridge_, shell->config_.page);
  return shell;
}

// Wraps the bridge's answer in a CommandCall whose reply takes a CommandAnswer and turns it into
// the ok flag and the JSON. The wrapper holds a copy of `answer`, which leaves the original for a
// name that no handler takes.
void QtShell::answer_call(const std::string& name, const std::string& payload,
                          std::function<void(bool, const std::string&)> answer) {
  // The page gets the answer's JSON, or the error's text as a JSON string.
  CommandCall call{name, payload, [answer](CommandAnswer result) {
                     if (result) {
                       answer(true, *result);
                     } else {
                       answer(false, json_string(result.error()));
                     }
                   }};
  // Should a handler answer and still return false, the bridge passes on the first answer and
  // drops the "not found" that follows.
  if (config_.on_command && config_.on_command(*this, call)) return;
  answer(false, json_string("command " + name + " not found"));
}

int QtShell::run(std::function<std::expected<void, std::string>(Shell&)> setup,
                 std::function<void(Shell&, RunEvent&)> on_run_event) {
  // Stored before the loop starts, so that an exit asked for during the setup already reaches the
  // callback.
  on_run_event_ = std::move(on_run_event);
  bool failed = false;
  // A timer of 0 fires once the loop is running. The references stay valid, because this method
  // does not return until exec() does.
  QTimer::singleShot(0, [this, &setup, &failed] {
    if (auto ok = setup(*this); !ok) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                   ok.error().c_str());
      std::fflush(stderr);
      failed = true;
      // Set directly, without request_exit(): the callback gets no exit events for a failed setup,
      // and later exit requests do nothing.
      exiting_ = true;
      QCoreApplication::exit(1);
    }
  });
  const int code = QApplication::exec();
  return failed ? 1 : code;
}

// Asks first and then exits. The callback can set `prevent` in the event it gets by reference;
// otherwise it is told of the exit and the loop is stopped. An absent code is passed on as absent
// in the request, but ends the loop with 0.
void QtShell::request_exit(std::optional<int> code) {
  if (exiting_) return;
  RunEvent requested = ExitRequested{code};
  if (on_run_event_) on_run_event_(*this, requested);
  // `exiting_` is still false here, so after a prevented request the next one is asked about
  // again.
  if (std::get<ExitRequested>(requested).prevent) return;
  // Set before the callback hears of the exit, so a request made from inside it returns at once.
  exiting_ = true;
  RunEvent exit_event = Exit{};
  if (on_run_event_) on_run_event_(*this, exit_event);
  QCoreApplication::exit(code.value_or(0));
}

void QtShell::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(state_mutex_);
  state_ = std::move(state);
}

// Null until manage() has been called. The returned copy keeps the state alive after the lock is
// released, even if manage() replaces it meanwhile.
std::shared_ptr<AppState> QtShell::state() {
  std::lock_guard lock(state_mutex_);
  return state_;
}

// A tool window has no taskbar entry and Linux has no menu bar of the program's own.
std::expected<void, std::string> QtShell::set_accessory_activation_policy() { return {}; }

std::vector<std::string> QtShell::startup_notes() { return config_.startup_notes; }

// For /usr/bin/velloran this gives /usr/share/velloran: the first parent_path() drops the file
// name, the second drops "bin".
std::expected<std::filesystem::path, std::string> QtShell::resource_dir() {
  // An installed program keeps its resources in share/velloran beside its bin/.
  const std::filesystem::path dir =
      program_path().parent_path().parent_path() / "share" / FOLDER_NAME;
  std::error_code error;
  // With `error` passed in, a folder that cannot be examined counts as absent instead of throwing.
  if (!std::filesystem::is_directory(dir, error)) {
    return std::unexpected("no resource folder at " + dir.string());
  }
  return dir;
}

std::expected<std::filesystem::path, std::string> QtShell::data_dir() {
  return xdg_data_dir();
}

std::expected<std::filesystem::path, std::string> QtShell::config_dir() {
  return xdg_config_dir();
}

std::expected<void, std::string> QtShell::autostart_enable() { return autostart_.enable(); }
std::expected<void, std::string> QtShell::autostart_disable() { return autostart_.disable(); }
std::expected<bool, std::string> QtShell::autostart_is_enabled() { return autostart_.is_enabled(); }

const SessionEventTaps& QtShell::session_taps() {
  std::lock_guard lock(tap_mutex_);
  if (!taps_) taps_ = make_session_event_taps();
  return *taps_;
}

std::shared_ptr<event_tap::Backend> QtShell::event_tap() { return session_taps().listener; }
std::shared_ptr<event_tap::Backend> QtShell::keyboard_access() { return session_taps().access; }

// Queued even when called on the main thread, so the caller returns before anything is shut down.
// Unlike request_exit() it sends no ExitRequested, so the callback hears of the restart's exit but
// cannot prevent it.
void QtShell::restart() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [this] {
    if (exiting_) return;
    exiting_ = true;
    RunEvent exit_event = Exit{};
    if (on_run_event_) on_run_event_(*this, exit_event);
    // Let go of the instance first, or the new process would hand itself over to this one,
    // and of every descriptor: the new process must not inherit our sockets (the web
    // engine's DevTools port among them) and keep them open unserved.
    if (instance_) instance_->release();
    close_on_exec_all();
    // The new process starts once this one has ended (for 5 seconds at the most), so that
    // what this one still holds until then (the audio stream, the web engine's ports) is free.
    QStringList waiter{"-c", RESTART_SCRIPT, QString::number(QCoreApplication::applicationPid()),
                       QCoreApplication::applicationFilePath()};
    // The first argument is the program's path, which applicationFilePath() has already supplied,
    // so only the rest is added.
    waiter << config_.arguments.mid(1);
    // The same working folder keeps relative paths among the arguments valid.
    QProcess::startDetached("/bin/sh", waiter, QDir::currentPath());
    QCoreApplication::exit(0);
  }, Qt::QueuedConnection);
}

// Success means that the request was queued, not that the program will end: the callback can still
// prevent it.
std::expected<void, std::string> QtShell::exit(int code) {
  return run_on_main_thread([this, code] { request_exit(code); });
}

// Never runs the task inside the call, even on the main thread. The caller must not count on its
// effects when this returns.
std::expected<void, std::string> QtShell::run_on_main_thread(std::function<void()> task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection)) {
    return std::unexpected(std::string("the shell has stopped"));
  }
  return {};
}

std::expected<void, std::string> QtShell::emit(std::string_view name, std::string payload) {
  QCoreApplication* app = QCoreApplication::instance();
  // Both texts are copied into QStrings because the send happens later, when the view behind
  // `name` may be gone.
  const QString event = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  const QString json = QString::fromStdString(payload);
  PageBridge* bridge = bridge_;
  // The bridge is the context of the queued call, so Qt drops the call if the bridge is destroyed
  // first.
  if (!app || !bridge ||
      !QMetaObject::invokeMethod(bridge, [bridge, event, json] { bridge->send(event, json); },
                                 Qt::QueuedConnection)) {
    return std::unexpected(std::string("the shell has stopped"));
  }
  return {};
}

// The shell keeps ownership of the window. Any label but "main" gives null.
Window* QtShell::webview_window(std::string_view label) {
  return label == "main" ? window_.get() : nullptr;
}

std::expected<std::optional<Monitor>, std::string> QtShell::monitor_from_point(double x, double y) {
  return on_main_thread([x, y]() -> std::expected<std::optional<Monitor>, std::string> {
    const QScreen* screen = screen_at_pixel(x, y);
    // A point on no screen is a success with an empty value, not an error.
    if (!screen) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitor_of(*screen)};
  });
}

namespace {

std::shared_ptr<QAction> make_action(const MenuItemSpec& spec) {
  auto action = std::make_shared<QAction>(QString::fromStdString(spec.text));
  // The id travels as the object name; QtTrayIcon reads it back to say which item was chosen.
  action->setObjectName(QString::fromStdString(spec.id));
  action->setEnabled(spec.enabled);
  if (spec.accelerator) action->setShortcut(QKeySequence(QString::fromStdString(*spec.accelerator)));
  return action;
}

}  // namespace

std::expected<std::shared_ptr<CheckMenuItem>, std::string> QtShell::create_check_item(
    const MenuItemSpec& spec, bool checked) {
  // Capturing by reference works here and in the calls below because on_main_thread() waits until
  // the lambda has run.
  return on_main_thread([&]() -> std::expected<std::shared_ptr<CheckMenuItem>, std::string> {
    auto action = make_action(spec);
    action->setCheckable(true);
    action->setChecked(checked);
    return std::make_shared<QtCheckMenuItem>(std::move(action));
  });
}

std::expected<std::shared_ptr<MenuEntry>, std::string> QtShell::create_item(const MenuItemSpec& spec) {
  return on_main_thread([&]() -> std::expected<std::shared_ptr<MenuEntry>, std::string> {
    return std::make_shared<QtMenuEntry>(make_action(spec));
  });
}

std::expected<std::shared_ptr<MenuEntry>, std::string> QtShell::create_separator() {
  return on_main_thread([]() -> std::expected<std::shared_ptr<MenuEntry>, std::string> {
    auto action = std::make_shared<QAction>();
    action->setSeparator(true);
    return std::make_shared<QtMenuEntry>(std::move(action));
  });
}

std::expected<std::shared_ptr<Menu>, std::string> QtShell::create_menu(
    std::span<const std::shared_ptr<MenuEntry>> entries) {
  return on_main_thread([&]() -> std::expected<std::shared_ptr<Menu>, std::string> {
    auto menu = std::make_shared<QtMenu>();
    for (const auto& entry : entries) {
      // A null entry and an entry of a foreign class both end here without an action. The
      // half-built menu is then discarded.
      std::shared_ptr<QAction> action = entry ? action_of(*entry) : nullptr;
      if (!action) return std::unexpected(std::string("a menu entry of another shell"));
      menu->menu->addAction(action.get());
      // QMenu does not own an action added by pointer, so the menu object holds a share of each
      // one for as long as it lives.
      menu->actions.push_back(std::move(action));
    }
    return menu;
  });
}

std::expected<std::shared_ptr<Icon>, std::string> QtShell::decode_png(std::span<const std::uint8_t> png) {
  // QPixmap belongs to the GUI thread, so the conversion to an icon has to happen there.
  return on_main_thread([png]() -> std::expected<std::shared_ptr<Icon>, std::string> {
    QImage image;
    if (!image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG")) {
      return std::unexpected(std::string("could not decode the tray icon image"));
    }
    return std::make_shared<QtIcon>(QIcon(QPixmap::fromImage(image)));
  });
}

std::expected<void, std::string> QtShell::create_tray_icon(TrayIconSpec spec) {
  return on_main_thread([this, &spec]() -> std::expected<void, std::string> {
    // A second icon with the same id is refused, and the first stays as it is.
    if (trays_.contains(spec.id)) return std::unexpected("a tray icon with id " + spec.id + " exists");
    // Copied out before `spec` is moved into the icon, since the map still needs it as the key.
    const std::string id = spec.id;
    trays_.emplace(id, std::make_unique<QtTrayIcon>(std::move(spec)));
    return {};
  });
}

TrayIcon* QtShell::tray_by_id(std::string_view id) {
  // The map's std::less<> lets it compare against the view directly, without building a string.
  const auto found = trays_.find(id);
  return found == trays_.end() ? nullptr : found->second.get();
}

}  // namespace velloran
