/*
 * Collects the two relay secrets, taking each from the environment first and from the masked file
 * second. When the file is absent or unreadable, load() returns what it has so far, so a caller
 * must be ready for either member to be none.
 */
#include "src/online/RelaySecrets.h"

#include "src/online/RelayConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace sorvane::online {

namespace {

// A variable set to empty text counts as unset, so the file can still supply that secret.
std::optional<QString> fromEnvironment(const QProcessEnvironment& environment, const QString& name) {
  const QString value = environment.value(name);
  if (value.isEmpty()) return std::nullopt;
  return value;
}

// The hex text under `key`, as bytes; empty when absent or not hex.
QByteArray table(const QJsonObject& object, const QString& key) {
  // A value that is not a string reads as empty text and ends as an empty table. The digits are
  // tested because fromHex() skips characters it does not know: "0a1f" gives the bytes 0x0a and
  // 0x1f, while "0a1" and "0g" give none.
  const QByteArray hex = object.value(key).toString().toLatin1();
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
  }
  if (hex.size() % 2 != 0) return {};
  return QByteArray::fromHex(hex);
}

}  // namespace

RelaySecrets RelaySecrets::load(const QProcessEnvironment& environment, const QString& dataFolder,
                                const platform::Logger& logger) {
  RelaySecrets secrets{fromEnvironment(environment, QStringLiteral("RELAY_USER_HASH_SALT")),
                       fromEnvironment(environment, QStringLiteral("RELAY_CLIENT_AUTH_KEY"))};
  // With both variables set the file is not even looked for.
  if (secrets.userHashSalt && secrets.clientAuthKey) return secrets;

  const QString path = QDir(dataFolder).filePath(kFileName);
  QFile file(path);
  if (!file.exists()) return secrets;
  if (!file.open(QIODevice::ReadOnly)) {
    logger.error("Cannot read %{public}s: %{public}s", {path, file.errorString()});
    return secrets;
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (!document.isObject()) {
    logger.error("Cannot read %{public}s: %{public}s",
                 {path, parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                      : QStringLiteral("not a JSON object")});
    return secrets;
  }
  const QJsonObject object = document.object();
  const QByteArray mask = table(object, QStringLiteral("mask"));
  if (!secrets.userHashSalt)
    secrets.userHashSalt = RelayConfig::unscramble(table(object, QStringLiteral("user_hash_salt")), mask);
  if (!secrets.clientAuthKey)
    secrets.clientAuthKey = RelayConfig::unscramble(table(object, QStringLiteral("client_auth_key")), mask);
  return secrets;
}

}  // namespace sorvane::online
