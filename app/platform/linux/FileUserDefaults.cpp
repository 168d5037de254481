/*
 * Keeps settings in memory and mirrors them to a JSON file from a background thread. load() fills
 * two tables, decoded values and members it could not decode; setters change them under the mutex
 * and raise a change counter. writerLoop() snapshots both tables, releases the mutex and lets
 * persist() write the whole file, then records how far it got. synchronize() and the destructor
 * rely on comparing those two counters.
 */
#include "platform/linux/FileUserDefaults.h"

#include "platform/Logger.h"
#include "platform/PrivateFiles.h"
#include "platform/QuarantineName.h"
#include "platform/ThreadSignalStack.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QSaveFile>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace sorvane::platform {
namespace {

// JSON numbers cannot express NaN or infinity, so these travel as text that decodeReal() maps
// back.
QJsonValue encodeReal(double d) {
  if (std::isnan(d)) return QStringLiteral("nan");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  return d;
}

std::optional<double> decodeReal(const QJsonValue& v) {
  if (v.isDouble()) return v.toDouble();
  const QString t = v.toString();
  if (t == u"nan") return std::numeric_limits<double>::quiet_NaN();
  if (t == u"inf") return std::numeric_limits<double>::infinity();
  if (t == u"-inf") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// Each type written here needs a matching branch in decode(). A type outside the switch gives an
// empty object, which decode() rejects.
QJsonObject encode(const QVariant& v) {
  QJsonObject member;
  switch (v.typeId()) {
    case QMetaType::Bool:
      member["type"] = "bool";
      member["value"] = v.toBool();
      break;
    case QMetaType::LongLong:
      member["type"] = "integer";
      member["value"] = v.value<qint64>();
      break;
    case QMetaType::Double:
      member["type"] = "double";
      member["value"] = encodeReal(v.value<double>());
      break;
    case QMetaType::Float:
      member["type"] = "float";
      // Widening a float to double is exact, so the cast back in decode() restores the same float.
      member["value"] = encodeReal(static_cast<double>(v.value<float>()));
      break;
    case QMetaType::QString:
      member["type"] = "string";
      member["value"] = v.toString();
      break;
    case QMetaType::QStringList:
      member["type"] = "stringArray";
      member["value"] = QJsonArray::fromStringList(v.toStringList());
      break;
    case QMetaType::QByteArray:
      member["type"] = "data";
      member["value"] = QString::fromLatin1(v.toByteArray().toBase64());
      break;
    default:
      break;
  }
  return member;
}

std::optional<QVariant> decode(const QJsonValue& member) {
  if (!member.isObject()) return std::nullopt;
  const QJsonObject o = member.toObject();
  const QString type = o.value("type").toString();
  const QJsonValue value = o.value("value");
  if (type == u"bool" && value.isBool()) return QVariant(value.toBool());
  if (type == u"integer" && value.isDouble()) {
    const double d = value.toDouble();
    // A fraction such as 2.5 under "integer" is refused rather than rounded; load() then keeps the
    // member as it stands.
    if (d != std::trunc(d)) return std::nullopt;
    // toInteger() reads the stored integer itself, so values above 2^53 do not lose digits by
    // passing through the double.
    return QVariant(value.toInteger());
  }
  if (type == u"double" || type == u"float") {
    const auto d = decodeReal(value);
    if (!d) return std::nullopt;
    return type == u"double" ? QVariant(*d) : QVariant(static_cast<float>(*d));
  }
  if (type == u"string" && value.isString()) return QVariant(value.toString());
  if (type == u"stringArray" && value.isArray()) {
    QStringList texts;
    for (const QJsonValue& item : value.toArray()) {
      if (!item.isString()) return std::nullopt;
      texts << item.toString();
    }
    return QVariant(texts);
  }
  if (type == u"data" && value.isString()) {
    // Without the abort option, invalid characters would be skipped and damaged text would decode
    // to different bytes.
    const auto result = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return QVariant(*result);
  }
  return std::nullopt;
}

QString configHome() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + "/.config";
}

}  // namespace

FileUserDefaults::FileUserDefaults(QString filePath, ErrorHandler onError)
    : filePath_(std::move(filePath)), onError_(std::move(onError)) {
  // load() touches the tables and flags without the mutex, so it must finish before the writer
  // thread exists.
  load();
  writer_ = std::thread([this] { writerLoop(); });
}

FileUserDefaults::~FileUserDefaults() {
  {
    QMutexLocker lock(&mutex_);
    // Set under the mutex, so the writer cannot check the flag, miss the wake-up and then sleep
    // while join() waits for it.
    stopping_ = true;
    changed_.wakeAll();
  }
  writer_.join();
}

QString FileUserDefaults::defaultFilePath() {
  return configHome() + "/sorvane-dictation/defaults.json";
}

void FileUserDefaults::report(const QString& message) const {
  if (onError_) {
    onError_(message);
  } else {
    qWarning("%s", qUtf8Printable(message));
  }
}

void FileUserDefaults::load() {
  QFile file(filePath_);
  // A missing file is a normal first start: the store is empty, nothing is reported, and the first
  // change creates the file.
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    fileUnreadable_ = true;
    report(QStringLiteral("Settings file %1 cannot be read (%2); changes are kept for this run only")
               .arg(filePath_, file.errorString()));
    return;
  }
  const QByteArray bytes = file.readAll();
  // readAll() returns what it got even after an error. Without this check a partly read file would
  // be parsed, taken for a corrupt one and set aside.
  if (file.error() != QFileDevice::NoError) {
    fileUnreadable_ = true;
    report(QStringLiteral("Settings file %1 cannot be read (%2); changes are kept for this run only")
               .arg(filePath_, file.errorString()));
    return;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    // Only a flag is set here; persist() does the renaming, so a run that changes nothing leaves
    // the file where it is.
    quarantineBeforeWrite_ = true;
    report(QStringLiteral("Settings file %1 is not a settings document (%2); defaults are used and the file is "
                          "set aside at the next change")
               .arg(filePath_, error.error != QJsonParseError::NoError ? error.errorString()
                                                                        : QStringLiteral("not an object")));
    return;
  }
  const QJsonObject root = doc.object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    // Each key lands in exactly one of the two tables, and the setters keep it that way.
    if (const auto value = decode(it.value())) {
      values_.insert(it.key(), *value);
    } else {
      unreadable_.insert(it.key(), it.value());
    }
  }
  if (!unreadable_.isEmpty()) {
    report(QStringLiteral("Settings file %1: %2 entries have an unknown form and are kept as they are")
               .arg(filePath_)
               .arg(unreadable_.size()));
  }
}

QVariant FileUserDefaults::object(const QString& key) const {
  QMutexLocker lock(&mutex_);
  return values_.value(key);
}

QStringList FileUserDefaults::keys() const {
  QMutexLocker lock(&mutex_);
  return values_.keys();
}

void FileUserDefaults::setObject(const QString& key, const QVariant& value) {
  const QVariant kept = keptForm(value);
  QMutexLocker lock(&mutex_);
  // The new value, or the removal when the kept form is invalid, also replaces a member that could
  // not be decoded; otherwise the old member would still be written out.
  unreadable_.remove(key);
  if (kept.isValid()) {
    values_.insert(key, kept);
  } else {
    values_.remove(key);
  }
  changedLocked();
}

void FileUserDefaults::removeObject(const QString& key) {
  QMutexLocker lock(&mutex_);
  const bool had = values_.remove(key) > 0;
  const bool hadUnreadable = unreadable_.remove(key) > 0;
  // Removing an absent key is no change and causes no write, whereas setObject() counts as a
  // change even for an equal value.
  if (had || hadUnreadable) changedLocked();
}

void FileUserDefaults::changedLocked() {
  ++changes_;
  changed_.wakeOne();
}

bool FileUserDefaults::synchronize() {
  QMutexLocker lock(&mutex_);
  // The target is fixed at the call, so changes that other threads make later do not prolong the
  // wait. With changes_ at 7 and written_ at 5, it waits until written_ reaches 7 or more. The
  // result is that of the latest finished attempt, which covers the target because each write
  // holds the full tables.
  const quint64 target = changes_;
  while (written_ < target) writtenCondition_.wait(&mutex_);
  return lastWriteOk_;
}

void FileUserDefaults::writerLoop() {
  const ThreadSignalStack signalStack;
  QMutexLocker lock(&mutex_);
  for (;;) {
    while (written_ == changes_ && !stopping_) changed_.wait(&mutex_);
    // Pending changes are tested before stopping, so a change made just before destruction still
    // gets its write attempt.
    if (written_ == changes_) return;  // stopping, nothing pending
    // Copies share their data with the live tables until the next change; the file work runs without the lock.
    const Snapshot snapshot{values_, unreadable_};
    // Taken under the same lock as the snapshot, so the number matches its contents. If two
    // changes arrive while change 5 is being written, changes_ is 7 and written_ becomes 5, and
    // the next pass writes both at once.
    const quint64 upTo = changes_;
    lock.unlock();
    const bool ok = persist(snapshot);
    lock.relock();
    // This advances after a failed write too; otherwise the loop would retry without pause and
    // synchronize() would not return. The unsaved values are in the next snapshot, once another
    // change triggers it.
    written_ = upTo;
    lastWriteOk_ = ok;
    // Several synchronize() calls may wait for different targets, so all are woken to check their
    // own.
    writtenCondition_.wakeAll();
  }
}

// Runs without the mutex, so it uses only the snapshot, constant members and the two flags, which
// after construction belong to the writer thread. The order matters: the folder must exist and a
// corrupt file must be moved away before the new file replaces it.
bool FileUserDefaults::persist(const Snapshot& snapshot) {
  if (fileUnreadable_) {
    report(QStringLiteral("Settings file %1 was not readable; the change is not saved").arg(filePath_));
    return false;
  }
  const QFileInfo info(filePath_);
  QString folderError;
  if (!makePrivateFolder(info.absolutePath(), &folderError)) {
    report(QStringLiteral("Cannot create the settings folder %1: %2").arg(info.absolutePath(), folderError));
    return false;
  }
  if (quarantineBeforeWrite_ && info.exists()) {
    const QString target =
        quarantineName(filePath_, QDateTime::currentSecsSinceEpoch(), [](const QString& candidate) {
          // exists() follows links and is false for a dangling one, yet that name is taken too.
          return QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink();
        });
    if (!QFile::rename(filePath_, target)) {
      report(QStringLiteral("Cannot set aside the unreadable settings file %1; the change is not saved")
                 .arg(filePath_));
      // The flag stays set, so the next change tries to set the file aside again.
      return false;
    }
    report(QStringLiteral("Unreadable settings file set aside as %1").arg(target));
  }
  // Cleared once the corrupt file is out of the way, so that files written by this store are not
  // set aside in turn.
  quarantineBeforeWrite_ = false;

  QJsonObject root;
  for (auto it = snapshot.unreadable.cbegin(); it != snapshot.unreadable.cend(); ++it) {
    root.insert(it.key(), it.value());
  }
  for (auto it = snapshot.values.cbegin(); it != snapshot.values.cend(); ++it) {
    root.insert(it.key(), encode(it.value()));
  }

  QSaveFile file(filePath_);
  // Permissions are narrowed before any content is written, so the texts are not exposed in a file
  // with wider access.
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFilePermissions)) {
    report(QStringLiteral("Cannot write the settings file %1: %2").arg(filePath_, file.errorString()));
    return false;
  }
  // The result needs no check here: QSaveFile remembers a write error and commit() then fails,
  // leaving the previous file in place.
  file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
  if (!file.commit()) {
    report(QStringLiteral("Cannot write the settings file %1: %2").arg(filePath_, file.errorString()));
    return false;
  }
  return true;
}

UserDefaults& standardUserDefaults() {
  // The log is made first, so it outlives the store, whose destructor still writes pending changes at exit.
  static const Logger logger(QStringLiteral("UserDefaults"));
  static FileUserDefaults store(FileUserDefaults::defaultFilePath(),
                                [](const QString& message) { logger.error("%{public}s", {message}); });
  return store;
}

}  // namespace sorvane::platform
