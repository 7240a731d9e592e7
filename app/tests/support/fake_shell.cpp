#include "fake_shell.h"

#include <velloran/app_state.h>

namespace velloran::testing {

namespace {

std::string on_off(bool on) { return on ? "true" : "false"; }

// The left and top edges belong to the monitor, the right and bottom ones don't, so neighbours
// never both claim a point: with x 0 and width 1920, 1919.5 is inside and 1920 is outside. The
// sums are made in double so that large integer coordinates can't overflow.
bool contains(const Monitor& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y &&
         x < static_cast<double>(m.position.x) + m.size.width &&
         y < static_cast<double>(m.position.y) + m.size.height;
}

}  // namespace

bool ListenAccessTap::preflight_listen_access() {
  ++preflights;
  return granted.load();
}

bool ListenAccessTap::request_listen_access() {
  ++requests;
  return granted.load();
}

// FakeWindow

std::optional<PhysicalPosition> FakeWindow::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}
bool FakeWindow::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}
int FakeWindow::shows() const {
  std::lock_guard lock(mutex_);
  return shows_;
}
int FakeWindow::hides() const {
  std::lock_guard lock(mutex_);
  return hides_;
}
int FakeWindow::focuses() const {
  std::lock_guard lock(mutex_);
  return focuses_;
}
bool FakeWindow::has_handler() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(handler_);
}

// Copies the handler under the lock but calls it unlocked, because a handler may hide or query
// this same window and a std::mutex can't be locked twice by one thread. With no handler the event
// is dropped unchanged.
void FakeWindow::fire(WindowEvent& event) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(event);
}

// The error can come from two places: a failure set with fail, which is checked first, or an error
// put in `scale` itself. The field is read without a lock, so set it before other threads can call
// in.
std::expected<double, std::string> FakeWindow::scale_factor() {
  if (auto e = shell_.call("scale_factor")) return std::unexpected(*e);
  return scale;
}

std::expected<PhysicalSize, std::string> FakeWindow::outer_size() {
  if (auto e = shell_.call("outer_size")) return std::unexpected(*e);
  return size;
}

std::expected<void, std::string> FakeWindow::set_position(PhysicalPosition p) {
  // The shell's mutex is taken and released inside call before this window's is locked, so the two
  // are never nested here.
  if (auto e = shell_.call("set_position", std::to_string(p.x) + "," + std::to_string(p.y))) {
    return std::unexpected(*e);
  }
  std::lock_guard lock(mutex_);
  position_ = p;
  return {};
}

std::expected<void, std::string> FakeWindow::show() {
  if (auto e = shell_.call("show")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  shown_ = true;
  ++shows_;
  return {};
}

std::expected<void, std::string> FakeWindow::set_focus() {
  if (auto e = shell_.call("set_focus")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  ++focuses_;
  return {};
}

std::expected<void, std::string> FakeWindow::hide() {
  if (auto e = shell_.call("hide")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  shown_ = false;
  ++hides_;
  return {};
}

std::expected<std::optional<Monitor>, std::string> FakeWindow::current_monitor() {
  if (auto e = shell_.call("current_monitor")) return std::unexpected(*e);
  return monitor;
}

void FakeWindow::on_window_event(WindowEventHandler handler) {
  // The result is dropped, as this method has no way to report an error; a later handler replaces
  // the earlier one.
  shell_.call("on_window_event");
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Menu and tray

bool FakeCheckItem::checked() const {
  std::lock_guard lock(mutex_);
  return checked_;
}

std::expected<void, std::string> FakeCheckItem::set_checked(bool checked) {
  if (auto e = shell_.call("set_checked", on_off(checked))) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  checked_ = checked;
  return {};
}

std::string FakeTrayIcon::tooltip() const {
  std::lock_guard lock(mutex_);
  // An empty text set later still counts as set; the text from creation shows only until the first
  // successful set_tooltip.
  return tooltip_.value_or(spec.tooltip);
}

std::expected<std::optional<Rect>, std::string> FakeTrayIcon::rect() {
  if (auto e = shell_.call("tray_rect")) return std::unexpected(*e);
  return rectangle;
}

std::expected<void, std::string> FakeTrayIcon::set_tooltip(std::string_view text) {
  if (auto e = shell_.call("set_tooltip", std::string(text))) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  tooltip_ = std::string(text);
  return {};
}

// FakeShell

FakeShell::FakeShell() = default;

// Logs first and looks for a failure second, so refused calls show up in calls() too. Only `op` is
// matched: a failure set for "emit" refuses every event, though the log line reads "emit changed".
// A failure stays until its text is replaced. Callers must not hold mutex_, which is locked here.
std::optional<std::string> FakeShell::call(const std::string& op, const std::string& detail) {
  std::lock_guard lock(mutex_);
  calls_.push_back(detail.empty() ? op : op + " " + detail);
  if (auto it = failures_.find(op); it != failures_.end()) return it->second;
  return std::nullopt;
}

void FakeShell::fail(const std::string& op, std::string text) {
  std::lock_guard lock(mutex_);
  failures_[op] = std::move(text);
}

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeShell::record(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}

std::vector<std::pair<std::string, std::string>> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<int> FakeShell::exit_codes() const {
  std::lock_guard lock(mutex_);
  return exit_codes_;
}

bool FakeShell::autostart() const {
  std::lock_guard lock(mutex_);
  return autostart_;
}

void FakeShell::set_autostart(bool enabled) {
  std::lock_guard lock(mutex_);
  autostart_ = enabled;
}

// The pointer is good until the next successful create_tray_icon, which destroys the icon it
// points to.
FakeTrayIcon* FakeShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_.get();
}

// Takes one task at a time and runs it unlocked, so a task may call the shell or queue another.
// Those queued meanwhile are run and counted too: one task that queues one more gives 2, and a
// task that keeps queueing itself would never let this return.
int FakeShell::run_main_thread_tasks() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

void FakeShell::manage(std::shared_ptr<AppState> state) {
  call("manage");
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

std::shared_ptr<AppState> FakeShell::state() {
  std::lock_guard lock(mutex_);
  return state_;
}

std::expected<void, std::string> FakeShell::set_accessory_activation_policy() {
  if (auto e = call("set_accessory_activation_policy")) return std::unexpected(*e);
  return {};
}

std::vector<std::string> FakeShell::startup_notes() {
  call("startup_notes");
  return notes;
}

std::expected<std::filesystem::path, std::string> FakeShell::resource_dir() {
  if (auto e = call("resource_dir")) return std::unexpected(*e);
  return resources;
}

std::expected<std::filesystem::path, std::string> FakeShell::data_dir() {
  if (auto e = call("data_dir")) return std::unexpected(*e);
  return data;
}

std::expected<std::filesystem::path, std::string> FakeShell::config_dir() {
  if (auto e = call("config_dir")) return std::unexpected(*e);
  return config;
}

std::expected<void, std::string> FakeShell::autostart_enable() {
  if (auto e = call("autostart_enable")) return std::unexpected(*e);
  // set_autostart locks mutex_ itself, so the lock must not be held here.
  set_autostart(true);
  return {};
}

std::expected<void, std::string> FakeShell::autostart_disable() {
  if (auto e = call("autostart_disable")) return std::unexpected(*e);
  set_autostart(false);
  return {};
}

std::expected<bool, std::string> FakeShell::autostart_is_enabled() {
  if (auto e = call("autostart_is_enabled")) return std::unexpected(*e);
  return autostart();
}

std::shared_ptr<event_tap::Backend> FakeShell::event_tap() { return tap; }
std::shared_ptr<event_tap::Backend> FakeShell::keyboard_access() {
  if (access) return access;
  return tap;
}

// Only logs and counts; control comes back to the caller, so code after a restart still runs in a
// test.
void FakeShell::restart() {
  call("restart");
  ++restarts_;
}

std::expected<void, std::string> FakeShell::exit(int code) {
  if (auto e = call("exit", std::to_string(code))) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  exit_codes_.push_back(code);
  return {};
}

std::expected<void, std::string> FakeShell::run_on_main_thread(std::function<void()> task) {
  // Success means queued, not done: the task runs in run_main_thread_tasks, or is destroyed unrun
  // with the shell.
  if (auto e = call("run_on_main_thread")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  return {};
}

std::expected<void, std::string> FakeShell::emit(std::string_view name, std::string payload) {
  if (auto e = call("emit", std::string(name))) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(name), std::move(payload));
  return {};
}

// Gives a pointer to a member, valid as long as the shell is. A failure set for this operation has
// no effect; remove_window is the way to get null for "main".
Window* FakeShell::webview_window(std::string_view label) {
  call("webview_window", std::string(label));
  std::lock_guard lock(mutex_);
  return has_window_ && label == "main" ? &window : nullptr;
}

std::expected<std::optional<Monitor>, std::string> FakeShell::monitor_from_point(double x,
                                                                                 double y) {
  // Three outcomes follow: an error from fail or monitor_error, the first monitor in list order
  // that holds the point, or success without a monitor when the point is outside all of them.
  if (auto e = call("monitor_from_point")) return std::unexpected(*e);
  std::lock_guard lock(mutex_);
  if (monitor_error) return std::unexpected(*monitor_error);
  for (const Monitor& m : monitors) {
    if (contains(m, x, y)) return m;
  }
  return std::nullopt;
}

std::expected<std::shared_ptr<CheckMenuItem>, std::string> FakeShell::create_check_item(
    const MenuItemSpec& spec, bool checked) {
  if (auto e = call("create_check_item", spec.id + " " + on_off(checked))) {
    return std::unexpected(*e);
  }
  // The item logs through a reference to this shell, so it must not be used once the shell is
  // gone.
  return std::make_shared<FakeCheckItem>(*this, spec, checked);
}

std::expected<std::shared_ptr<MenuEntry>, std::string> FakeShell::create_item(
    const MenuItemSpec& spec) {
  if (auto e = call("create_item", spec.id)) return std::unexpected(*e);
  return std::make_shared<FakeMenuItem>(spec);
}

std::expected<std::shared_ptr<MenuEntry>, std::string> FakeShell::create_separator() {
  if (auto e = call("create_separator")) return std::unexpected(*e);
  return std::make_shared<FakeMenuItem>(std::nullopt);
}

std::expected<std::shared_ptr<Menu>, std::string> FakeShell::create_menu(
    std::span<const std::shared_ptr<MenuEntry>> entries) {
  if (auto e = call("create_menu", std::to_string(entries.size()))) return std::unexpected(*e);
  return std::make_shared<FakeMenu>(std::vector(entries.begin(), entries.end()));
}

std::expected<std::shared_ptr<Icon>, std::string> FakeShell::decode_png(
    std::span<const std::uint8_t> png) {
  if (auto e = call("decode_png", std::to_string(png.size()))) return std::unexpected(*e);
  // Nothing is decoded: bytes that are no PNG succeed too, and just their count is kept.
  return std::make_shared<FakeIcon>(png.size());
}

std::expected<void, std::string> FakeShell::create_tray_icon(TrayIconSpec spec) {
  if (auto e = call("create_tray_icon", spec.id)) return std::unexpected(*e);
  auto icon = std::make_unique<FakeTrayIcon>(*this, std::move(spec));
  std::lock_guard lock(mutex_);
  tray_ = std::move(icon);
  return {};
}

TrayIcon* FakeShell::tray_by_id(std::string_view id) {
  call("tray_by_id", std::string(id));
  std::lock_guard lock(mutex_);
  return tray_ && tray_->spec.id == id ? tray_.get() : nullptr;
}

}  // namespace velloran::testing
