#include "Common/HalvoCommon.h"

#include "Common/Bundle.h"
#include "Common/HalvoException.h"
#include "Common/HalvoText.h"
#include "Common/HandOverFile.h"

#include "HalvoLog/HalvoLog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>

namespace halvo {
namespace {

using Style = HalvoException::LogStyle;

QString errorLine(const QString& operation, const HalvoError& error) {
  return QStringLiteral("Error %1: errorDomain=%2, errorCode=%3").arg(operation, error.domain()).arg(error.code());
}

// Logs a failed result in the operation's form and passes it on.
template <class T>
HalvoExpected<T> logged(const QString& operation, HalvoExpected<T> result) {
  if (!result) HLogSystem(errorLine(operation, result.error()));
  return result;
}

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
    if (info.exists() || info.isSymLink()) return {};
    std::error_code ec;
    std::filesystem::create_directories(path.toStdString(), ec);
    if (ec) return fail(HalvoError::posixError(ec.value(), QStringLiteral("mkdir ") + path));
    return {};
  });
  if (!result) result.error().logToSystemLog();
  HLogDebug("END");
  return result;
}

HalvoExpected<void> HalvoCommon::createParentDirectory(const QString& filePath) {
  return createDirectory(QFileInfo(filePath).path());
}

QString HalvoCommon::getExecutableDirectoryPath(const QString& executablePath) {
  const Bundle bundle(Bundle::bundlePathForExecutable(executablePath));
  if (bundle.isApplicationBundle()) return QFileInfo(bundle.bundlePath()).path();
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
  return value.typeId() == QMetaType::QString && value.toString().isEmpty();
}

QDateTime HalvoCommon::getCurrentTimeGMT() {
  return QDateTime::currentDateTimeUtc();
}

QDateTime HalvoCommon::getCurrentTimeInJPN() {
  return QDateTime::currentDateTimeUtc().addSecs(32400);
}

QFileDevice::Permissions HalvoCommon::getOutputFileAttribute() {
  return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
         QFileDevice::ReadOther | QFileDevice::WriteOther;
}

HalvoExpected<void> HalvoCommon::saveFile(const QString& filePath, const QString& text) {
  HLogDebug("START");
  auto result = logged(QStringLiteral("saveFile"), HalvoException::guard(Style::Bare, [&] {
                         return HandOverFile::write(filePath, text.toUtf8());
                       }));
  HLogDebug("END");
  return result;
}

HalvoExpected<QString> HalvoCommon::loadFile(const QString& filePath, bool deletingFlag) {
  HLogDebug("START");
  HLogInfo(QStringLiteral("filePath=%1,deletingFlag=%2").arg(filePath, QString::number(deletingFlag ? 1 : 0)));
  auto result = logged(QStringLiteral("loadFile"), HalvoException::guard(Style::Bare, [&]() -> HalvoExpected<QString> {
    // A hand-over name in /tmp that someone else made first counts as missing; elsewhere a refused file is an error.
    const auto bytes = HandOverFile::read(filePath, deletingFlag,
                                          HandOverFile::isHandOverName(filePath) ? HandOverFile::Refused::AsMissing
                                                                                 : HandOverFile::Refused::AsError);
    if (!bytes) return fail(bytes.error());
    if (!*bytes) {
      HLogSystem("File not found.");
      return QStringLiteral("");
    }
    std::optional<QString> text = HalvoText::strictUtf8(**bytes);
    if (!text) return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("File is not UTF-8 text.")));
    return std::move(*text);
  }));
  HLogDebug("END");
  return result;
}

HalvoExpected<void> HalvoCommon::deleteFile(const QString& filePath) {
  HLogDebug("START");
  auto result = logged(QStringLiteral("deleteFile"), HalvoException::guard(Style::Bare, [&]() -> HalvoExpected<void> {
    if (!QFileInfo(filePath).exists() && !QFileInfo(filePath).isSymLink()) {
      HLogSystem("File not found.");
      return {};
    }
    return HandOverFile::remove(filePath);
  }));
  HLogDebug("END");
  return result;
}

HalvoExpected<QString> HalvoCommon::composeJson(const QVariantMap& contents) {
  HLogDebug("START");
  auto result = logged(QStringLiteral("composeJson"), HalvoException::guard(Style::Bare, [&]() -> HalvoExpected<QString> {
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
    if (!body.isEmpty()) body += u'&';
    body += key + u'=' + HalvoText::percentEncodeKeepingAlphanumerics(value);
  }
  HLogDebug("END");
  return body.toUtf8();
}

}  // namespace halvo
