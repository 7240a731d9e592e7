#include "local_listener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velloran {

namespace {

constexpr int BACKLOG = 64;
// Connections taken in one go, so that a flood leaves the event loop its other work.
constexpr int BATCH = 64;

std::expected<sockaddr_un, std::string> address_of(const QString& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
    return std::unexpected(std::string("the path is too long"));
  }
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  return address;
}

}  // namespace

std::expected<std::unique_ptr<LocalListener>, std::string> LocalListener::listen(
    const QString& path, std::chrono::milliseconds pause, Accepted accepted) {
  const auto failed = [&path](const std::string& reason) {
    return std::unexpected("could not listen at " + path.toStdString() + ": " + reason);
  };
  if (auto checked = address_of(path); !checked) return failed(checked.error());
  // Bound in a folder of its own and made the owner's there, the socket is never open to
  // others under its real name.
  QTemporaryDir staging(QDir(QFileInfo(path).absolutePath()).filePath(".velloran-XXXXXX"));
  if (!staging.isValid()) return failed(staging.errorString().toStdString());
  const QString staged = staging.filePath("s");
  const auto address = address_of(staged);
  if (!address) return failed(address.error());

  UniqueFd descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!descriptor) return failed(std::strerror(errno));
  const QByteArray staged_name = QFile::encodeName(staged);
  if (::bind(descriptor.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      ::listen(descriptor.get(), BACKLOG) != 0 || ::chmod(staged_name.constData(), S_IRUSR | S_IWUSR) != 0 ||
      ::rename(staged_name.constData(), QFile::encodeName(path).constData()) != 0) {
    return failed(std::strerror(errno));
  }
  return std::unique_ptr<LocalListener>(
      new LocalListener(std::move(descriptor), path, pause, std::move(accepted)));
}

LocalListener::LocalListener(UniqueFd descriptor, QString path, std::chrono::milliseconds pause,
                             Accepted accepted)
    : descriptor_(std::move(descriptor)),
      path_(std::move(path)),
      accepted_(std::move(accepted)),
      notifier_(descriptor_.get(), QSocketNotifier::Read) {
  resume_.setSingleShot(true);
  resume_.setInterval(pause);
  QObject::connect(&resume_, &QTimer::timeout, &notifier_, [this] { notifier_.setEnabled(true); });
  QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { accept_pending(); });
}

LocalListener::~LocalListener() {
  notifier_.setEnabled(false);
  descriptor_.reset();
  QFile::remove(path_);
}

void LocalListener::accept_pending() {
  for (int taken = 0; taken < BATCH; ++taken) {
    UniqueFd connection(::accept4(descriptor_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (connection) {
      accepted_(std::move(connection));
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Out of descriptors or memory. Nothing tells when some are free again, and the waiting
    // connection keeps the socket readable: wait a little instead of trying at once.
    notifier_.setEnabled(false);
    resume_.start();
    return;
  }
}

}  // namespace velloran
