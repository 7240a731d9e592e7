#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <velloran/unique_fd.h>

namespace velloran {

// A stream socket at a path in the file system that only its owner may use. When accepting
// fails (no descriptor or memory left) it pauses and then accepts again: it keeps listening,
// and keeps its socket file, until it is closed. Main thread only.
class LocalListener {
 public:
  // Takes each accepted connection's descriptor, non-blocking and closed on exec.
  using Accepted = std::function<void(UniqueFd descriptor)>;

  static std::expected<std::unique_ptr<LocalListener>, std::string> listen(
      const QString& path, std::chrono::milliseconds pause, Accepted accepted);

  // Closes the socket and removes its file.
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

 private:
  LocalListener(UniqueFd descriptor, QString path, std::chrono::milliseconds pause, Accepted accepted);
  void accept_pending();

  UniqueFd descriptor_;
  QString path_;
  Accepted accepted_;
  QSocketNotifier notifier_;
  QTimer resume_;
};

}  // namespace velloran
