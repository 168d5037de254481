/*
 * Stores one mute as a small JSON object at a fixed path. save writes a sibling file ending in
 * ".new" and renames it over the real one, so a process that dies midway leaves the previous
 * record in place. load turns anything but a complete record into nullopt, and remove ends the
 * record's life.
 */
#include "src/audio/MuteRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace sorvane::audio {

quillon::Expected<void, QString> MuteRecord::save(const Entry& entry) const {
  const QByteArray path = QFile::encodeName(path_);
  const QByteArray temporary = path + ".new";
  const QByteArray text =
      QJsonDocument(QJsonObject{{"sink", entry.sink}, {"wasMuted", entry.wasMuted}}).toJson(QJsonDocument::Compact);
  ::unlink(temporary.constData());
  // O_EXCL refuses an existing name, which is why a leftover from an interrupted save is unlinked
  // first.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return quillon::unexpected(QStringLiteral("open %1: %2").arg(path_, QString::fromLocal8Bit(strerror(errno))));
  const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
  // close may change errno, so the value is copied before it.
  const int writeErrno = errno;
  ::close(fd);
  if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
    const int e = written ? errno : writeErrno;
    ::unlink(temporary.constData());
    return quillon::unexpected(QStringLiteral("write %1: %2").arg(path_, QString::fromLocal8Bit(strerror(e))));
  }
  return {};
}

std::optional<MuteRecord::Entry> MuteRecord::load() const {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Text that does not parse gives an empty object, whose missing keys then fail the type checks.
  const QJsonObject object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
  const QJsonValue sink = object.value("sink");
  const QJsonValue wasMuted = object.value("wasMuted");
  if (!sink.isString() || sink.toString().isEmpty() || !wasMuted.isBool()) return std::nullopt;
  return Entry{sink.toString(), wasMuted.toBool()};
}

void MuteRecord::remove() const { QFile::remove(path_); }

}  // namespace sorvane::audio
