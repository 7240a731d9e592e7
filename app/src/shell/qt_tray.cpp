/*
 * Ties the shell's menu entries and tray icon to their Qt objects. The icon's constructor hands
 * the spec's image, tooltip and menu to Qt and connects the signals; from then on clicks and menu
 * choices come back as events to the spec's callbacks. The spec is kept for the icon's whole life,
 * because it holds both those callbacks and the menu.
 */
#include "qt_tray.h"

#include <QCursor>

#include "main_thread.h"

namespace velloran {

// Entries of other classes give null, which create_menu() reports as an error.
std::shared_ptr<QAction> action_of(const MenuEntry& entry) {
  if (const auto* item = dynamic_cast<const QtMenuEntry*>(&entry)) return item->action;
  if (const auto* check = dynamic_cast<const QtCheckMenuItem*>(&entry)) return check->action;
  return nullptr;
}

std::expected<void, std::string> QtCheckMenuItem::set_checked(bool checked) {
  return on_main_thread([this, checked]() -> std::expected<void, std::string> {
    // This emits `toggled` but not `triggered`, so a change made by the program does not come back
    // as a menu event.
    action->setChecked(checked);
    return {};
  });
}

QtTrayIcon::QtTrayIcon(TrayIconSpec spec) : spec_(std::move(spec)) {
  if (const auto* icon = dynamic_cast<const QtIcon*>(spec_.icon.get())) icon_.setIcon(icon->icon);
  icon_.setToolTip(QString::fromStdString(spec_.tooltip));
  if (const auto* menu = dynamic_cast<const QtMenu*>(spec_.menu.get())) {
    // The tray icon does not take ownership of the menu; `spec_.menu` keeps it alive.
    icon_.setContextMenu(menu->menu.get());
    for (const auto& action : menu->actions) {
      // With `&icon_` as the context, the connection ends with the icon, even if the action lives
      // on in another owner's hands.
      QObject::connect(action.get(), &QAction::triggered, &icon_, [this, id = action->objectName()] {
        if (spec_.on_menu_event) spec_.on_menu_event(MenuEvent{id.toStdString()});
      });
    }
  }
  QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                   [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
  icon_.show();
}

// Turns Qt's single report into the shell's events. A left click gives Down, then Up, with the
// same rectangle, and after that the menu if the spec asks for it; a double click gives one event.
void QtTrayIcon::activated(QSystemTrayIcon::ActivationReason reason) {
  const QRect g = icon_.geometry();
  const Rect where{LogicalPosition{double(g.x()), double(g.y())},
                   LogicalSize{double(g.width()), double(g.height())}};
  const auto click = [&](MouseButton button) {
    // Qt reports a finished click; the handler sees the press and then the release.
    if (!spec_.on_tray_event) return;
    spec_.on_tray_event(TrayClick{button, MouseButtonState::Down, where});
    spec_.on_tray_event(TrayClick{button, MouseButtonState::Up, where});
  };
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      click(MouseButton::Left);
      // popup() returns at once, so the signal handler is not held up while the menu is open.
      if (spec_.menu_on_left_click && icon_.contextMenu()) icon_.contextMenu()->popup(QCursor::pos());
      break;
    case QSystemTrayIcon::Context:
      click(MouseButton::Right);
      break;
    case QSystemTrayIcon::MiddleClick:
      click(MouseButton::Middle);
      break;
    case QSystemTrayIcon::DoubleClick:
      if (spec_.on_tray_event) spec_.on_tray_event(TrayDoubleClick{MouseButton::Left, where});
      break;
    case QSystemTrayIcon::Unknown:
      break;
  }
}

std::expected<std::optional<Rect>, std::string> QtTrayIcon::rect() {
  return on_main_thread([this]() -> std::expected<std::optional<Rect>, std::string> {
    const QRect g = icon_.geometry();
    // Without a tray, or when Qt reports no area for the icon, the result is empty but not an
    // error.
    if (!icon_.isSystemTrayAvailable() || g.isEmpty()) return std::optional<Rect>{};
    return std::optional<Rect>{Rect{LogicalPosition{double(g.x()), double(g.y())},
                                    LogicalSize{double(g.width()), double(g.height())}}};
  });
}

std::expected<void, std::string> QtTrayIcon::set_tooltip(std::string_view text) {
  return on_main_thread([this, tip = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))]()
                            -> std::expected<void, std::string> {
    icon_.setToolTip(tip);
    return {};
  });
}

}  // namespace velloran
