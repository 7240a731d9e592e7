/*
 * Carries window calls to the widget on the main thread and hands the results back, converting
 * between Qt's logical units and pixels where a size or position is involved. Events go the other
 * way: the widget's callbacks build an event, and deliver passes it to the handler last set, then
 * reads it again to decide whether to hide. The mutex guards only that handler, which may be
 * replaced from another thread.
 */
#include "qt_window.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "main_thread.h"
#include "screens.h"
#include "widget_window.h"
#include "x11_window_state.h"

namespace velloran {

// Both callbacks capture this, so the widget must not call them once this object is gone.
QtWindow::QtWindow(WidgetWindow& window) : window_(window) {
  window_.on_focus = [this](bool focused) { deliver(FocusChanged{focused}); };
  window_.on_close_requested = [this] {
    WindowEvent event = CloseRequested{};
    deliver(event);
  };
}

void QtWindow::deliver(WindowEvent event) {
  WindowEventHandler handler;
  {
    // The handler is copied under the lock and called after it is let go, so a handler may itself
    // call on_window_event without a deadlock. One just replaced can still get an event already
    // under way.
    std::lock_guard lock(handler_mutex_);
    handler = handler_;
  }
  // The handler gets the event by reference; what it writes to prevent is read below. With no
  // handler set, a close simply hides.
  if (handler) handler(event);
  // A close nobody prevents hides the window; it is never destroyed.
  if (const auto* close = std::get_if<CloseRequested>(&event); close && !close->prevent) {
    window_.hide();
  }
}

void QtWindow::on_window_event(WindowEventHandler handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

std::expected<double, std::string> QtWindow::scale_factor() {
  return on_main_thread([this]() -> std::expected<double, std::string> {
    return window_.devicePixelRatioF();
  });
}

std::expected<PhysicalSize, std::string> QtWindow::outer_size() {
  return on_main_thread([this]() -> std::expected<PhysicalSize, std::string> {
    // Frameless: the outer size is the widget's own. Qt's frame geometry is unreliable under
    // some window managers.
    const double ratio = window_.devicePixelRatioF();
    // A width of 388 at ratio 1.5 gives 582 pixels.
    return PhysicalSize{static_cast<std::uint32_t>(std::lround(window_.width() * ratio)),
                        static_cast<std::uint32_t>(std::lround(window_.height() * ratio))};
  });
}

std::expected<void, std::string> QtWindow::set_position(PhysicalPosition position) {
  return on_main_thread([this, position]() -> std::expected<void, std::string> {
    // The ratio is that of the screen under the target point, as the window may be moving to a
    // screen with another one. At ratio 2, pixel (240, 96) becomes move(120, 48). A point on no
    // screen uses the window's present screen.
    const QScreen* screen = screen_at_pixel(position.x, position.y);
    if (!screen) screen = window_.screen();
    const double ratio = screen ? screen->devicePixelRatio() : window_.devicePixelRatioF();
    window_.move(static_cast<int>(std::lround(position.x / ratio)),
                 static_cast<int>(std::lround(position.y / ratio)));
    return {};
  });
}

std::expected<void, std::string> QtWindow::show() {
  return on_main_thread([this]() -> std::expected<void, std::string> {
    skip_taskbar(window_);
    window_.show();
    window_.raise();
    return {};
  });
}

std::expected<void, std::string> QtWindow::set_focus() {
  return on_main_thread([this]() -> std::expected<void, std::string> {
    window_.activateWindow();
    window_.setFocus(Qt::ActiveWindowFocusReason);
    return {};
  });
}

std::expected<void, std::string> QtWindow::hide() {
  return on_main_thread([this]() -> std::expected<void, std::string> {
    window_.hide();
    return {};
  });
}

std::expected<std::optional<Monitor>, std::string> QtWindow::current_monitor() {
  return on_main_thread([this]() -> std::expected<std::optional<Monitor>, std::string> {
    const QScreen* screen = window_.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Having no screen at all is an empty result, not an error.
    if (!screen) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitor_of(*screen)};
  });
}

}  // namespace velloran
