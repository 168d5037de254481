/*
 * Lets the first copy of the application hold a file lock and answer on a socket, while later
 * copies only knock on that socket. acquire() must come first: it sets the folder both paths are
 * built from, tries the lock and, when it wins, starts the server whose connections
 * acceptConnection() handles. When it reports secondary, activateRunningCopy() connects to the
 * same path, sends the fixed message and waits for ok. The lock, not the socket, decides who is
 * first.
 */
#include "platform/linux/LocalSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::platform {

namespace {
constexpr qint64 kMessageLimit = 16;
constexpr int kReadTimeoutMs = 1000;

QString systemError(const QString& what, const QString& path) {
  return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// A folder we may keep a lock and a socket in: a real folder, ours, closed to everyone else.
quillon::Expected<void, QString> checkPrivateFolder(const QString& path) {
  struct stat info {};
  // lstat looks at the path itself, so a link to a folder fails the next check.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return quillon::unexpected(systemError("cannot read", path));
  if (!S_ISDIR(info.st_mode)) return quillon::unexpected(QStringLiteral("%1 is not a folder").arg(path));
  if (info.st_uid != ::getuid()) return quillon::unexpected(QStringLiteral("%1 belongs to another user").arg(path));
  // 0700 & 077 is 0 and passes; 0750 & 077 is 050 and is refused.
  if ((info.st_mode & 077) != 0) return quillon::unexpected(QStringLiteral("%1 is open to other users").arg(path));
  return {};
}
}  // namespace

LocalSingleInstance::LocalSingleInstance(QString id, QObject* parent) : SingleInstance(parent), id_(std::move(id)) {}

// The socket goes while the lock is still held. The other way round, a new copy could take the
// lock and listen, and then lose its socket file to this close.
LocalSingleInstance::~LocalSingleInstance() {
  if (server_) server_->close();  // removes the socket file
  if (lockFd_ >= 0) ::close(lockFd_);
}

quillon::Expected<QString, QString> LocalSingleInstance::runtimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(runtime)) && QFileInfo(QFile::decodeName(runtime)).isDir()) {
    return QFile::decodeName(runtime);
  }
  const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("sorvane-%1").arg(::getuid()));
  // A folder from an earlier run is accepted here; the check below decides whether it can be used.
  if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
    return quillon::unexpected(systemError("cannot create", path));
  }
  if (auto checked = checkPrivateFolder(path); !checked) return quillon::unexpected(checked.error());
  return path;
}

QString LocalSingleInstance::lockPath() const { return QDir(folder_).filePath(id_ + QStringLiteral(".lock")); }
QString LocalSingleInstance::socketPath() const { return QDir(folder_).filePath(id_ + QStringLiteral(".socket")); }

quillon::Expected<SingleInstance::Role, QString> LocalSingleInstance::acquire() {
  auto folder = runtimeFolder();
  if (!folder) return quillon::unexpected(folder.error());
  folder_ = *folder;

  const QByteArray lock = QFile::encodeName(lockPath());
  // Close-on-exec keeps the lock out of started programs, which could otherwise hold it after this
  // process has ended.
  lockFd_ = ::open(lock.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd_ < 0) return quillon::unexpected(systemError("cannot open", lockPath()));
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Role::secondary;
    return quillon::unexpected(systemError("cannot lock", lockPath()));
  }

  // We hold the lock, so a socket file left here belongs to a copy that is gone.
  QLocalServer::removeServer(socketPath());
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_.get(), &QLocalServer::newConnection, this, &LocalSingleInstance::acceptConnection);
  if (!server_->listen(socketPath())) {
    return quillon::unexpected(QStringLiteral("cannot listen on %1: %2").arg(socketPath(), server_->errorString()));
  }
  // Read and write for this user only; the folder around it is closed to others as well.
  ::chmod(QFile::encodeName(socketPath()).constData(), 0600);
  return Role::primary;
}

void LocalSingleInstance::acceptConnection() {
  // One signal can stand for several waiting connections, so the queue is emptied.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    struct ucred peer {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::getuid()) {
      socket->abort();
      continue;
    }
    // The time runs from acceptance, not from the last byte received; as a child of the socket,
    // the timer goes with it.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QLocalSocket::abort);
    deadline->start(kReadTimeoutMs);
    // The message may arrive in pieces: after acti the buffer is still a prefix of the nine
    // expected bytes and the socket waits; a wrong byte, or more than those nine in one read, ends
    // it.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->read(kMessageLimit - buffer->size()));
      const QByteArray expected(kActivateMessage);
      if (*buffer == expected) {
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        emit activateRequested();
      } else if (buffer->size() >= expected.size() || !expected.startsWith(*buffer)) {
        socket->abort();
      }
    });
  }
}

bool LocalSingleInstance::activateRunningCopy(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // The holder may have taken the lock a moment ago and not be listening yet.
  while (clock.elapsed() < timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // Qt takes -1 as wait for ever, so the time left is kept at 1 ms or more.
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, timeoutMs - clock.elapsed())))) {
      socket.write(kActivateMessage);
      socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, timeoutMs - clock.elapsed())));
      while (socket.bytesAvailable() < 3 && socket.state() == QLocalSocket::ConnectedState &&
             socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, timeoutMs - clock.elapsed())))) {
      }
      // Once connected there is no second try: without an answer that starts with ok the result is
      // false.
      return socket.readAll().startsWith("ok");
    }
    QThread::msleep(50);
  }
  return false;
}

}  // namespace sorvane::platform
