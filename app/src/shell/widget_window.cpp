#include "widget_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QWebEnginePage>
#include <QWindow>

namespace velloran {

WidgetWindow::WidgetWindow(QWidget* parent) : QWebEngineView(parent) {
  setWindowTitle("Velloran");
  // Tool: no taskbar entry; the page draws its own rounded panel on a clear background.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(WIDTH, HEIGHT);
  setContextMenuPolicy(Qt::NoContextMenu);
  page()->setBackgroundColor(Qt::transparent);
}

void WidgetWindow::drag(int phase, QPoint start) {
  if (phase == 0) {
    system_move_ = windowHandle() && windowHandle()->startSystemMove();
    // The press's own position: the pointer may have moved on by the time it arrives here.
    drag_cursor_ = start;
    drag_origin_ = pos();
    return;
  }
  // Without a window manager that moves windows, follow the pointer ourselves.
  if (phase == 1 && !system_move_) move(drag_origin_ + (QCursor::pos() - drag_cursor_));
  if (phase == 2) system_move_ = false;
}

bool WidgetWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && on_focus) on_focus(true);
  if (event->type() == QEvent::WindowDeactivate && on_focus) on_focus(false);
  return QWebEngineView::event(event);
}

void WidgetWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (on_close_requested) on_close_requested();
}

}  // namespace velloran
