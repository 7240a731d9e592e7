#include <velloran/window.h>

#include <thread>
#include <variant>

#include <velloran/app_state.h>
#include <velloran/placement.h>

namespace velloran {
namespace {

template <class T>
std::optional<T> ok_or_none(std::expected<T, std::string> result) {
  if (!result) return std::nullopt;
  return std::move(*result);
}

template <class T>
std::optional<T> flatten(std::expected<std::optional<T>, std::string> result) {
  if (!result) return std::nullopt;
  return std::move(*result);
}

// A tray that hosts its icons over D-Bus reports an empty rectangle at the origin: that
// says nothing of where the icon is.
std::optional<Rect> with_area(std::optional<Rect> rect) {
  if (!rect) return std::nullopt;
  const bool has_area =
      std::visit([](const auto& size) { return size.width != 0 && size.height != 0; }, rect->size);
  if (!has_area) return std::nullopt;
  return rect;
}

}  // namespace

Window* main_window(Shell& shell) { return shell.webview_window(MAIN_WINDOW); }

void show_window(Shell& shell, std::optional<Rect> anchor) {
  Window* window = main_window(shell);
  if (window == nullptr) return;

  PlacementInput input;
  input.scale = ok_or_none(window->scale_factor());
  input.outer_size = ok_or_none(window->outer_size());
  input.anchor = with_area(anchor);
  if (!input.anchor) {
    if (TrayIcon* tray = shell.tray_by_id(MAIN_TRAY)) input.anchor = with_area(flatten(tray->rect()));
  }
  input.monitor_at = [&shell](double x, double y) {
    return flatten(shell.monitor_from_point(x, y));
  };
  input.current_monitor = flatten(window->current_monitor());

  // Each step is tried even when the one before failed.
  (void)window->set_position(place_window(input));
  (void)window->show();
  (void)window->set_focus();
  // Before setup has registered the state there is no flag to set.
  if (const auto state = shell.state()) state->visible.store(true);
}

void hide_window(Shell& shell) {
  if (Window* window = main_window(shell)) (void)window->hide();
  if (const auto state = shell.state()) {
    state->visible.store(false);
    state->last_hidden.set(std::chrono::steady_clock::now());
  }
}

void handle_tray_event(Shell& shell, const TrayEvent& event,
                       std::chrono::steady_clock::time_point now) {
  const auto* click = std::get_if<TrayClick>(&event);
  if (click == nullptr || click->button != MouseButton::Left ||
      click->state != MouseButtonState::Up) {
    return;
  }
  const auto state = shell.state();
  if (!state) return;
  if (state->visible.load()) {
    hide_window(shell);
    return;
  }
  const auto hidden_at = state->last_hidden.get();
  const auto elapsed = now > hidden_at ? now - hidden_at : std::chrono::steady_clock::duration{0};
  if (elapsed > TRAY_CLICK_GUARD) show_window(shell, click->rect);
}

void handle_tray_event(Shell& shell, const TrayEvent& event) {
  handle_tray_event(shell, event, std::chrono::steady_clock::now());
}

void handle_window_event(Shell& shell, bool pin, WindowEvent& event) {
  if (auto* close = std::get_if<CloseRequested>(&event)) {
    close->prevent = true;
    hide_window(shell);
  } else if (const auto* focus = std::get_if<FocusChanged>(&event)) {
    if (!focus->focused && !pin) hide_window(shell);
  }
}

void handle_second_instance(Shell& shell, const std::vector<std::string>&,
                            const std::filesystem::path&) {
  show_window(shell, std::nullopt);
}

void sleep_fully(std::chrono::steady_clock::duration duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

void show_at_launch(Shell& shell) {
  sleep_fully(SHOW_AT_LAUNCH_DELAY);
  Shell* target = &shell;
  (void)shell.run_on_main_thread([target] { show_window(*target, std::nullopt); });
}

}  // namespace velloran
