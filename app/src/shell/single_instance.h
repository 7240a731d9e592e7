#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace velloran {

// One running program per user: the first launch holds a lock and a local socket in the
// user's runtime folder; later launches hand their arguments and working folder over it.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  using Notice = std::function<void(const QStringList& arguments, const QString& working_folder)>;

  // This launch's instance, or nullptr when a running instance took the notice and this
  // launch should end. `folder` must be private to the user.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> claim(
      const QString& folder, const QStringList& arguments, const QString& working_folder);

  ~SingleInstance() override;

  // Called on the main thread for every later launch.
  void set_notice(Notice notice) { notice_ = std::move(notice); }
  // Lets go of the lock and the socket, so that a new process can claim them.
  void release();

  QString socket_path() const { return server_.fullServerName(); }

 private:
  explicit SingleInstance(const QString& folder);
  void accept();

  QLockFile lock_;
  QLocalServer server_;
  Notice notice_;
};

}  // namespace velloran
