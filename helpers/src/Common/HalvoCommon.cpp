/*
 * Carries out the small shared jobs of the helper programs: folders and their paths, text files,
 * JSON, form bodies and times. The file operations hand their work to the TextFiles templates,
 * with PlainFiles below supplying the actual reading, writing and deleting. Failures travel back
 * as HalvoExpected values, so callers test the result. Nothing is kept between calls, so no order
 * of calls is needed.
 */
#include "Common/HalvoCommon.h"

#include "Common/Bundle.h"
#include "Common/HalvoException.h"
#include "Common/HalvoText.h"
#include "Common/TextFiles.h"

#include "HalvoLog/HalvoLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <filesystem>

namespace halvo {
namespace {

using Style = HalvoException::LogStyle;

using TextFiles::logged;

// Plain files as TextFiles' storage: any path, the file's own mode kept (a new file gets 0666 less the umask).
struct PlainFiles {
  static HalvoExpected<void> write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // QSaveFile writes to a separate file and replaces the target only in commit(), so a failed
    // open, a short write or a failed commit leaves the old content in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
      return fail(HalvoError::initError(HalvoError::kCode,
                                        QStringLiteral("Cannot write %1: %2").arg(path, file.errorString())));
    }
    return {};
  }
  static HalvoExpected<std::optional<QByteArray>> read(const QString& path, bool deleteAfterRead) {
    // A missing file is an empty optional, while an empty file is an optional holding zero bytes.
    if (!exists(path)) return std::optional<QByteArray>();
    QFile file(path);
    std::optional<HalvoError> error;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
      error = HalvoError::initError(HalvoError::kCode, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    } else {
      bytes = file.readAll();
      if (file.error() != QFileDevice::NoError) {
        error = HalvoError::initError(HalvoError::kCode,
                                      QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
      }
      file.close();
    }
    if (deleteAfterRead) {
      // Runs after a failed read too. When the deletion fails, the caller gets that error and not
      // the bytes, even if the read went well.
      if (auto removed = remove(path); !removed) error = removed.error();  // replaces the read error
    }
    if (error) return fail(*error);
    return std::optional<QByteArray>(std::move(bytes));
  }
  // exists() follows links and is false for a dangling one; isSymLink() makes such a link count as
  // present.
  static bool exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }
  static HalvoExpected<void> remove(const QString& path) {
    QFile file(path);
    // A failed removal is an error only if something is still there, so a missing file, or one
    // that another program has just deleted, counts as success.
    if (!file.remove() && exists(path)) {
      return fail(HalvoError::initError(HalvoError::kCode,
                                        QStringLiteral("Cannot delete %1: %2").arg(path, file.errorString())));
    }
    return {};
  }
};

// Walks lists and maps recursively, so one unsuitable item deep inside rejects the whole value. An
// invalid variant falls to the default and is rejected, while an explicit null is accepted.
bool isJsonValue(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Nullptr:
      return true;
    case QMetaType::Double:
      // JSON has no notation for infinity or NaN.
      return std::isfinite(v.toDouble());
    case QMetaType::QStringList:
      return true;
    case QMetaType::QVariantList:
      for (const QVariant& item : v.toList()) {
        if (!isJsonValue(item)) return false;
      }
      return true;
    case QMetaType::QVariantMap:
      for (const QVariant& item : v.toMap()) {
        if (!isJsonValue(item)) return false;
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

HalvoExpected<std::optional<ServerResponse>> HalvoCommon::synchroServerRequestWithRequest(
    const ServerRequest& request) {
  HLogDebug("START");
  auto result = BlockingRequest::send(request);
  HLogDebug("END");
  return result;
}

HalvoExpected<void> HalvoCommon::createDirectory(const QString& path) {
  HLogDebug("START");
  auto result = HalvoException::guard(Style::Labelled, [&]() -> HalvoExpected<void> {
    const QFileInfo info(path);
    // Whatever already has this name ends the call with success, a dangling link included; nothing
    // is created or changed.
    if (info.exists() || info.isSymLink()) return {};
    std::error_code ec;
    // The error_code form reports a file system failure as a value, which becomes a POSIX error
    // with the path in its message.
    std::filesystem::create_directories(path.toStdString(), ec);
    if (ec) return fail(HalvoError::posixError(ec.value(), QStringLiteral("mkdir ") + path));
    return {};
  });
  if (!result) result.error().logToSystemLog();
  HLogDebug("END");
  return result;
}

HalvoExpected<void> HalvoCommon::createParentDirectory(const QString& filePath) {
  // Works on the text of the path alone: "a/b/c.txt" gives "a/b", and a bare "c.txt" gives ".",
  // which already exists.
  return createDirectory(QFileInfo(filePath).path());
}

QString HalvoCommon::getExecutableDirectoryPath(const QString& executablePath) {
  const Bundle bundle(Bundle::bundlePathForExecutable(executablePath));
  if (bundle.isApplicationBundle()) return QFileInfo(bundle.bundlePath()).path();
  // Cleaned first so that dot parts do not end up in the answer: "/opt/x/bin/../tool" becomes
  // "/opt/x/tool" and gives "/opt/x".
  return QFileInfo(QDir::cleanPath(executablePath)).path();
}

QString HalvoCommon::getExecutableDirectoryPath() {
  return getExecutableDirectoryPath(Bundle::executableRealPath());
}

QString HalvoCommon::getBundleDirectoryPath() {
  return QFileInfo(Bundle::main().bundlePath()).path();
}

bool HalvoCommon::isNilOrEmptyString(const QVariant& value) {
  if (!value.isValid() || value.typeId() == QMetaType::Nullptr) return true;
  // Only texts can be empty here: 0, false and an empty list all give false.
  return value.typeId() == QMetaType::QString && value.toString().isEmpty();
}

QDateTime HalvoCommon::getCurrentTimeGMT() {
  return QDateTime::currentDateTimeUtc();
}

QDateTime HalvoCommon::getCurrentTimeInJPN() {
  // 32400 is 9 * 3600 seconds. The result is still marked as UTC, so 18:30 becomes 03:30 of the
  // next day, and it must not be compared with real UTC instants.
  return QDateTime::currentDateTimeUtc().addSecs(32400);
}

QFileDevice::Permissions HalvoCommon::getOutputFileAttribute() {
  return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
         QFileDevice::ReadOther | QFileDevice::WriteOther;
}

HalvoExpected<void> HalvoCommon::saveFile(const QString& filePath, const QString& text) {
  HLogDebug("START");
  auto result = TextFiles::save<PlainFiles>(filePath, text);
  HLogDebug("END");
  return result;
}

HalvoExpected<QString> HalvoCommon::loadFile(const QString& filePath, bool deletingFlag) {
  HLogDebug("START");
  auto result = TextFiles::load<PlainFiles>(filePath, deletingFlag);
  HLogDebug("END");
  return result;
}

HalvoExpected<void> HalvoCommon::deleteFile(const QString& filePath) {
  HLogDebug("START");
  auto result = TextFiles::remove<PlainFiles>(filePath);
  HLogDebug("END");
  return result;
}

HalvoExpected<QString> HalvoCommon::composeJson(const QVariantMap& contents) {
  HLogDebug("START");
  auto result = logged(QStringLiteral("composeJson"), HalvoException::guard(Style::Bare, [&]() -> HalvoExpected<QString> {
    // Checked before the conversion, because QJsonObject would quietly turn unsupported types into
    // something else. The empty text returned is a success value, so callers have to test for it;
    // an empty map still gives the text of an empty object.
    for (const QVariant& value : contents) {
      if (!isJsonValue(value)) return QStringLiteral("");
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(contents)).toJson(QJsonDocument::Indented));
  }));
  HLogDebug("END");
  return result;
}

QByteArray HalvoCommon::formatRequestParamsToData(const FormParameters& parameters) {
  HLogDebug("START");
  QString body;
  for (const auto& [key, value] : parameters) {
    // Each pair adds at least "=", so a non-empty body means that a pair came before. The pairs
    // ("id", "A1") and ("v", "2") give "id=A1&v=2"; repeated keys are all kept.
    if (!body.isEmpty()) body += u'&';
    body += key + u'=' + HalvoText::percentEncodeKeepingAlphanumerics(value);
  }
  HLogDebug("END");
  return body.toUtf8();
}

}  // namespace halvo
