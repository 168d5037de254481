#include "src/core/JSONFileStore.h"

#include "platform/PrivateFiles.h"
#include "platform/QuarantineName.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvane {

namespace {

// Renames without ever replacing an existing file. False with errno set when the move did not happen.
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name just the same.
  if (::link(from.constData(), to.constData()) != 0) return false;
  ::unlink(from.constData());
  return true;
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

QByteArray compactJson(const QJsonValue& value) {
  const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
  return document.toJson(QJsonDocument::Compact);
}

JSONFileStore::JSONFileStore(platform::Logger logger, UnixClock unixSeconds)
    : logger_(std::move(logger)), unixSeconds_(std::move(unixSeconds)) {
  if (!unixSeconds_) unixSeconds_ = [] { return QDateTime::currentSecsSinceEpoch(); };
}

void JSONFileStore::write(const QByteArray& bytes, const QString& path) const {
  QString folderError;
  if (!platform::makePrivateFolder(QFileInfo(path).absolutePath(), &folderError)) {
    logger_.error("Failed to write %{public}s: %{public}s", {fileName(path), folderError});
    return;
  }
  // An existing file that cannot be read was not loaded; replacing it would throw away data nobody has seen.
  const QByteArray native = QFile::encodeName(path);
  const int probe = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (probe >= 0) {
    ::close(probe);
  } else if (errno != ENOENT) {
    const QString reason = QString::fromLocal8Bit(strerror(errno)) +
                           QStringLiteral("; the existing file cannot be read and is left as it is");
    logger_.error("Failed to write %{public}s: %{public}s", {fileName(path), reason});
    return;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(platform::kPrivateFilePermissions) ||
      file.write(bytes) != bytes.size() || !file.commit()) {
    logger_.error("Failed to write %{public}s: %{public}s", {fileName(path), file.errorString()});
  }
}

std::optional<QByteArray> JSONFileStore::readFile(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

QString JSONFileStore::quarantinePath(const QString& path, qint64 unixSeconds) {
  return platform::quarantineName(path, unixSeconds, [](const QString& candidate) {
    return QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink();
  });
}

void JSONFileStore::quarantine(const QString& path, const QString& reason) const {
  const qint64 seconds = unixSeconds_();
  QString destination = quarantinePath(path, seconds);
  logger_.error("Quarantining unreadable file %{public}s as %{public}s: %{public}s",
                {fileName(path), fileName(destination), reason});
  const QByteArray from = QFile::encodeName(path);
  // Another process may take the chosen name between the check and the move: try the next free one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (renameNoReplace(from, QFile::encodeName(destination))) return;
    if (errno != EEXIST) break;
    destination = quarantinePath(path, seconds);
  }
  QFile::remove(path);  // when even that fails, the file stays where it is
}

}  // namespace sorvane
