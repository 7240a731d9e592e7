#pragma once

#include <QPoint>
#include <QWebEngineView>

#include <functional>

namespace velloran {

// The widget window "main": a frameless, translucent, always-on-top tool window of fixed
// logical size holding the page. Main thread only.
class WidgetWindow : public QWebEngineView {
  Q_OBJECT

 public:
  static constexpr int WIDTH = 388;
  static constexpr int HEIGHT = 660;

  explicit WidgetWindow(QWidget* parent = nullptr);

  // Called with true when the window gains the focus, false when it loses it.
  std::function<void(bool)> on_focus;
  // Called when something asks the window to close; the window stays open.
  std::function<void()> on_close_requested;

  // Moves the window while the page drags one of its drag regions; `start` is where the
  // pointer went down.
  void drag(int phase, QPoint start);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool system_move_ = false;
  QPoint drag_cursor_;
  QPoint drag_origin_;
};

}  // namespace velloran
