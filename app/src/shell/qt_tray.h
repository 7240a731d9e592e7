#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

#include <velloran/shell.h>

namespace velloran {

// Menu parts over QAction and QMenu, and the tray icon over QSystemTrayIcon. Built on the
// main thread; their setters may be called from any thread.
class QtMenuEntry : public MenuEntry {
 public:
  explicit QtMenuEntry(std::shared_ptr<QAction> item) : action(std::move(item)) {}
  std::shared_ptr<QAction> action;
};

class QtCheckMenuItem final : public CheckMenuItem {
 public:
  explicit QtCheckMenuItem(std::shared_ptr<QAction> item) : action(std::move(item)) {}
  std::expected<void, std::string> set_checked(bool checked) override;
  std::shared_ptr<QAction> action;
};

class QtMenu final : public Menu {
 public:
  QtMenu() : menu(std::make_unique<QMenu>()) {}
  std::unique_ptr<QMenu> menu;
  // The menu shows the actions; it does not own them.
  std::vector<std::shared_ptr<QAction>> actions;
};

class QtIcon final : public Icon {
 public:
  explicit QtIcon(QIcon image) : icon(std::move(image)) {}
  QIcon icon;
};

class QtTrayIcon final : public TrayIcon {
 public:
  explicit QtTrayIcon(TrayIconSpec spec);

  std::expected<std::optional<Rect>, std::string> rect() override;
  std::expected<void, std::string> set_tooltip(std::string_view text) override;

 private:
  void activated(QSystemTrayIcon::ActivationReason reason);

  TrayIconSpec spec_;
  QSystemTrayIcon icon_;
};

// The action behind a built menu entry; null for an entry of another shell.
std::shared_ptr<QAction> action_of(const MenuEntry& entry);

}  // namespace velloran
