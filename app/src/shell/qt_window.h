#pragma once

#include <mutex>

#include <velloran/shell.h>

namespace velloran {

class WidgetWindow;

// The Shell's view of the widget window. Any thread; the work is done on the main thread.
class QtWindow final : public Window {
 public:
  explicit QtWindow(WidgetWindow& window);

  std::expected<double, std::string> scale_factor() override;
  std::expected<PhysicalSize, std::string> outer_size() override;
  std::expected<void, std::string> set_position(PhysicalPosition position) override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> hide() override;
  std::expected<std::optional<Monitor>, std::string> current_monitor() override;
  void on_window_event(WindowEventHandler handler) override;

  WidgetWindow& widget() { return window_; }

 private:
  void deliver(WindowEvent event);

  WidgetWindow& window_;
  std::mutex handler_mutex_;
  WindowEventHandler handler_;
};

}  // namespace velloran
