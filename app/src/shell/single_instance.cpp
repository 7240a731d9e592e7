/*
 * Decides by a lock file whether this launch becomes the running instance or passes its arguments
 * to the one that is. The winner clears any old socket file, listens, and answers each notice in
 * accept. A loser sends one line of JSON and waits for a line back, which is its sign that it may
 * end. The lock must be held before the socket is touched, and given up only after the socket is
 * closed.
 */
#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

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

}  // namespace

SingleInstance::SingleInstance(const QString& folder)
    : lock_(QDir(folder).filePath(LOCK_NAME)) {
  // Only a dead holder makes the lock stale, however long the program has run.
  lock_.setStaleLockTime(0);
  // Access options take effect when listening starts, so they are set before claim calls listen.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { release(); }

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(
    const QString& folder, const QStringList& arguments, const QString& working_folder) {
  if (!QDir().mkpath(folder)) {
    return std::unexpected("could not create the runtime folder " + folder.toStdString());
  }
  // From here on, every early return destroys the instance, which also gives up the lock if it was
  // taken.
  std::unique_ptr<SingleInstance> instance(new SingleInstance(folder));
  const QString socket_path = QDir(folder).filePath(SOCKET_NAME);
  if (!instance->lock_.tryLock(0)) {
    // LockFailedError means that another process holds the lock. Other errors, such as a folder
    // that cannot be written, are real failures and no notice is sent.
    if (instance->lock_.error() != QLockFile::LockFailedError) {
      return std::unexpected("could not lock " + QDir(folder).filePath(LOCK_NAME).toStdString());
    }
    auto handed = hand_over(socket_path, notice_text(arguments, working_folder));
    if (!handed) return std::unexpected(handed.error());
    return nullptr;
  }
  // Holding the lock, any socket file there is a crashed run's.
  QLocalServer::removeServer(socket_path);
  if (!instance->server_.listen(socket_path)) {
    return std::unexpected("could not listen at " + socket_path.toStdString() + ": " +
                           instance->server_.errorString().toStdString());
  }
  return instance;
}

void SingleInstance::release() {
  // Closing the server removes its socket file. Were the lock released first, a new process could
  // already be listening at that path and lose its file. The destructor calls this again after an
  // explicit release, which then does nothing.
  if (server_.isListening()) server_.close();
  lock_.unlock();
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // A line may arrive in pieces; the next readyRead looks again.
      if (!socket->canReadLine()) {
        // A peer that never ends its line is dropped rather than buffered without end.
        if (socket->bytesAvailable() > 1 << 20) socket->abort();
        return;
      }
      const QJsonDocument notice = QJsonDocument::fromJson(socket->readLine());
      // The answer goes out before the notice is checked or handled, so the other launch need not
      // wait for the callback. A line that is not a JSON object is answered too, then ignored.
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      if (!notice.isObject()) return;
      QStringList arguments;
      // A missing list gives no arguments, and an element that is not a string becomes an empty
      // one.
      for (const QJsonValue& value : notice["args"].toArray()) arguments << value.toString();
      if (notice_) notice_(arguments, notice["cwd"].toString());
    });
  }
}

}  // namespace velloran
