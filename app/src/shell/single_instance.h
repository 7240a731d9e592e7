#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <velloran/unique_fd.h>

class QLocalSocket;

namespace velloran {

class LocalListener;

// What the running instance grants later launches' connections. A notice is small, and a
// connection that holds more, or takes long to send it, is not a launch.
struct InstanceLimits {
  int connections = 16;                         // at once; more are closed at once
  std::chrono::milliseconds notice_time{2000};  // from connecting to a whole notice
  qint64 notice_bytes = 64 * 1024;              // a notice with its line end
  std::chrono::milliseconds accept_pause{200};  // after accepting failed
};

// One running program per user: the first launch holds a lock and a local socket in the
// user's runtime folder; later launches hand their arguments and working folder over it.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  using Notice = std::function<void(const QStringList& arguments, const QString& working_folder)>;

  // This launch's instance, or nullptr when a running instance took the notice and this
  // launch should end. `folder` must be private to the user.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> claim(
      const QString& folder, const QStringList& arguments, const QString& working_folder,
      InstanceLimits limits = {});

  ~SingleInstance() override;

  // Called on the main thread for every later launch.
  void set_notice(Notice notice) { notice_ = std::move(notice); }
  // Lets go of the lock and the socket, so that a new process can claim them.
  void release();

  QString socket_path() const { return socket_path_; }

 private:
  SingleInstance(const QString& folder, InstanceLimits limits);
  void take(UniqueFd descriptor);
  void read(QLocalSocket* connection);

  QLockFile lock_;
  InstanceLimits limits_;
  QString socket_path_;
  std::unique_ptr<LocalListener> listener_;
  int connections_ = 0;
  Notice notice_;
};

}  // namespace velloran
