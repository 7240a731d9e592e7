/*
 * Carries the page's calls to the command handler and sends each answer back as a signal with the
 * call's id, by which the page can match the two. Drag steps go straight through.
 */
#include "page_bridge.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <memory>

namespace velloran {

PageBridge::PageBridge(Commands commands, Drag drag, QObject* parent)
    : QObject(parent), commands_(std::move(commands)), drag_(std::move(drag)) {}

void PageBridge::invoke(int id, const QString& name, const QString& payload) {
  QPointer<PageBridge> self(this);
  // Copies of the answer share this flag, so the first call through one of them wins and later
  // ones are dropped.
  auto answered_once = std::make_shared<std::atomic<bool>>(false);
  Answer answer = [self, id, answered_once](bool ok, const std::string& json) {
    if (answered_once->exchange(true) || !self) return;
    const QString text = QString::fromStdString(json);
    // A command may answer from another thread; the page hears it on the main thread.
    QMetaObject::invokeMethod(
        self.data(), [self, id, ok, text] {
          if (self) Q_EMIT self->answered(id, ok, text);
        },
        Qt::AutoConnection);
  };
  if (!commands_) {
    // The inner quotes make the text a JSON string, as the page expects.
    answer(false, "\"no command handler\"");
    return;
  }
  commands_(name.toStdString(), payload.toStdString(), std::move(answer));
}

void PageBridge::drag(int phase, int x, int y) {
  if (drag_) drag_(phase, x, y);
}

}  // namespace velloran
