#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace velloran {

// Turns SIGTERM and SIGINT into a call on the main thread, so that a session ending the
// program at logout goes through the same exit as "Quit". One per process.
class ExitSignals : public QObject {
  Q_OBJECT

 public:
  static std::expected<std::unique_ptr<ExitSignals>, std::string> install(std::function<void()> on_signal);
  ~ExitSignals() override;

 private:
  ExitSignals(int read_fd, std::function<void()> on_signal);

  int read_fd_;
  QSocketNotifier notifier_;
  std::function<void()> on_signal_;
};

}  // namespace velloran
