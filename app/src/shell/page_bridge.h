#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

namespace velloran {

// The object the page's window.velloranShell talks to over QWebChannel. Main thread only.
class PageBridge : public QObject {
  Q_OBJECT

 public:
  // Answers one call, once: ok with the answer's JSON, or not ok with the error's JSON.
  using Answer = std::function<void(bool ok, const std::string& json)>;
  using Commands = std::function<void(const std::string& name, const std::string& payload, Answer)>;
  // 0 when a drag starts, at the pointer's screen position (logical pixels), 1 as it moves,
  // 2 when it ends.
  using Drag = std::function<void(int phase, int x, int y)>;

  PageBridge(Commands commands, Drag drag, QObject* parent);

  // Sends an event to the page.
  void send(const QString& event, const QString& json) { Q_EMIT emitted(event, json); }

 public Q_SLOTS:
  void invoke(int id, const QString& name, const QString& payload);
  void drag(int phase, int x, int y);

 Q_SIGNALS:
  void answered(int id, bool ok, const QString& json);
  void emitted(const QString& event, const QString& json);

 private:
  Commands commands_;
  Drag drag_;
};

}  // namespace velloran
