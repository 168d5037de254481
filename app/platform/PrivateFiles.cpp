/*
 * Makes a folder path one component at a time, then checks that the result is a folder and narrows
 * its mode if needed.
 */
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvane::platform {

bool makePrivateFolder(const QString& folder, QString* error) {
  const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  // Walk down from the root, making each missing component.
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString current;
  for (const QString& part : parts) {
    current += QLatin1Char('/') + part;
    const QByteArray native = QFile::encodeName(current);
    if (::mkdir(native.constData(), kPrivateFolderMode) == 0) continue;
    // An existing component passes here whatever its type; a plain file in the way fails at the
    // next mkdir or at the stat below.
    if (errno != EEXIST) {
      if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
      return false;
    }
  }
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = QStringLiteral("%1 is not a folder").arg(path);
    return false;
  }
  // Only group and other bits count: 0755 & 077 is 055, so the folder is narrowed, while 0700
  // gives 0 and is left.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::chmod(native.constData(), kPrivateFolderMode);
  return true;
}

}  // namespace sorvane::platform
