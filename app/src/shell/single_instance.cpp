#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <utility>

#include "local_listener.h"

namespace velloran {

namespace {

constexpr char LOCK_NAME[] = "velloran.lock";
constexpr char SOCKET_NAME[] = "velloran.sock";
constexpr int HANDOVER_MS = 5000;

// Compact JSON escapes line breaks inside strings, so the final newline is the only one and marks
// the end of the message: {"args":["a"],"cwd":"/home/u"} and a newline.
QByteArray notice_text(const QStringList& arguments, const QString& working_folder) {
  QJsonObject notice;
  notice["args"] = QJsonArray::fromStringList(arguments);
  notice["cwd"] = working_folder;
  return QJsonDocument(notice).toJson(QJsonDocument::Compact) + '\n';
}

// Gives the notice to the instance that holds the lock. It may still be starting, so the
// socket is tried until the time runs out.
std::expected<void, std::string> hand_over(const QString& socket_path, const QByteArray& notice) {
  // One deadline covers connecting, waiting for the answer and all retries together.
  const QDeadlineTimer deadline(HANDOVER_MS);
  QString error;
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(socket_path);
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      socket.write(notice);
      socket.flush();
      // Only a full line back counts as delivered; its text is not looked at. If the peer hangs up
      // first, the wait fails and the outer loop tries again with a new socket.
      while (!socket.canReadLine() &&
             socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      }
      if (socket.canReadLine()) return {};
    }
    error = socket.errorString();
    // A missing socket fails at once, so the pause keeps the retries from spinning.
    QThread::msleep(50);
  }
  return std::unexpected("the running instance does not answer at " + socket_path.toStdString() +
                         ": " + error.toStdString());
}

void drop(QLocalSocket* connection) {
  connection->abort();
  connection->deleteLater();
}

}  // namespace

SingleInstance::SingleInstance(const QString& folder, InstanceLimits limits)
    : lock_(QDir(folder).filePath(LOCK_NAME)), limits_(limits) {
  // Only a dead holder makes the lock stale, however long the program has run.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() { release(); }

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(
    const QString& folder, const QStringList& arguments, const QString& working_folder,
    InstanceLimits limits) {
  if (!QDir().mkpath(folder)) {
    return std::unexpected("could not create the runtime folder " + folder.toStdString());
  }
  std::unique_ptr<SingleInstance> instance(new SingleInstance(folder, limits));
  const QString socket_path = QDir(folder).filePath(SOCKET_NAME);
  if (!instance->lock_.tryLock(0)) {
    if (instance->lock_.error() != QLockFile::LockFailedError) {
      return std::unexpected("could not lock " + QDir(folder).filePath(LOCK_NAME).toStdString());
    }
    auto handed = hand_over(socket_path, notice_text(arguments, working_folder));
    if (!handed) return std::unexpected(handed.error());
    return nullptr;
  }
  // Holding the lock, any socket file there is a crashed run's; the new one replaces it.
  auto listener = LocalListener::listen(socket_path, limits.accept_pause,
                                        [raw = instance.get()](UniqueFd descriptor) { raw->take(std::move(descriptor)); });
  if (!listener) return std::unexpected(listener.error());
  instance->listener_ = std::move(*listener);
  instance->socket_path_ = socket_path;
  return instance;
}

void SingleInstance::release() {
  listener_.reset();
  lock_.unlock();
}

void SingleInstance::take(UniqueFd descriptor) {
  // Beyond the limit the connection is closed with its descriptor.
  if (connections_ >= limits_.connections) return;
  auto* connection = new QLocalSocket(this);
  // Qt then reads no more than a notice from the socket.
  connection->setReadBufferSize(limits_.notice_bytes);
  if (!connection->setSocketDescriptor(descriptor.get())) {
    delete connection;
    return;
  }
  (void)descriptor.release();  // the socket owns it now
  ++connections_;
  connect(connection, &QObject::destroyed, this, [this] { --connections_; });
  connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
  connect(connection, &QLocalSocket::readyRead, this, [this, connection] { read(connection); });
  QTimer::singleShot(limits_.notice_time, connection, [connection] { drop(connection); });
}

void SingleInstance::read(QLocalSocket* connection) {
  if (!connection->canReadLine()) {
    // The buffer is full and holds no line end: no notice will come.
    if (connection->bytesAvailable() >= limits_.notice_bytes) drop(connection);
    return;
  }
  const QJsonDocument notice = QJsonDocument::fromJson(connection->readLine());
  connection->write("ok\n");
  connection->flush();
  connection->disconnectFromServer();
  if (!notice.isObject()) return;
  QStringList arguments;
  for (const QJsonValue& value : notice["args"].toArray()) arguments << value.toString();
  if (notice_) notice_(arguments, notice["cwd"].toString());
}

}  // namespace velloran
