/*
 * Reads the licence list and, on request, one licence text from the resources folder, turning each
 * failure into an empty result rather than an error.
 */
#include "src/ui/settings/OSSLicenseEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace sorvane {

namespace {

std::optional<QString> stringField(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  // A missing key yields an undefined value, which is not a string; an empty string does pass.
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

QList<OSSLicenseEntry> OSSLicenseEntry::loadAll(const QString& resourcesFolder) {
  QFile file(QDir(resourcesFolder).filePath(QStringLiteral("Licenses.json")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return {};
  QList<OSSLicenseEntry> entries;
  for (const QJsonValue& element : document.array()) {
    if (!element.isObject()) return {};
    const QJsonObject object = element.toObject();
    auto id = stringField(object, "id");
    auto name = stringField(object, "name");
    auto copyright = stringField(object, "copyright");
    auto licenseType = stringField(object, "licenseType");
    auto licenseFile = stringField(object, "licenseFile");
    if (!id || !name || !copyright || !licenseType || !licenseFile) return {};
    // Positional: the order must match that of the struct's fields, which are all QString, so a
    // swap would still compile.
    entries.append({*id, *name, *copyright, *licenseType, *licenseFile});
  }
  return entries;
}

std::optional<QString> OSSLicenseEntry::licenseText(const QString& resourcesFolder) const {
  if (licenseFile.isEmpty()) return std::nullopt;
  const QDir folder(resourcesFolder);
  QFile file(folder.filePath(licenseFile));
  const QFileInfo info(file);
  // Canonical paths have links and ".." resolved: with the folder /opt/app, "../a.txt" becomes
  // /opt/a.txt and is refused. The added slash keeps a sibling such as /opt/app2 from matching.
  if (!info.isFile() || !info.canonicalFilePath().startsWith(folder.canonicalPath() + QLatin1Char('/')) ||
      !file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Decoding happens in the conversion to QString, so hasError() is meaningful only after this
  // line. Stateless makes a character cut off at the end of the file an error.
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text.trimmed();
}

}  // namespace sorvane
