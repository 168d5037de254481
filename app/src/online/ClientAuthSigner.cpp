/*
 * Signs the client id, user hash and current minute as one UTF-8 string; calls within the same
 * minute with the same inputs give the same value.
 */
#include "src/online/ClientAuthSigner.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace sorvane::online {

int64_t ClientAuthSigner::minuteOf(const QDateTime& now) {
  // For example, 119999 ms becomes 119 s and so minute 1.
  const int64_t seconds = now.toMSecsSinceEpoch() / 1000;  // truncates toward zero, as dropping the fraction does
  return seconds / 60;
}

QString ClientAuthSigner::hmacSha256Hex(const QByteArray& key, const QByteArray& message) {
  // Qt takes the message first and the key second, the reverse of this function; both are
  // QByteArray, so a swap would still compile.
  return QString::fromLatin1(QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> ClientAuthSigner::signature(const RelayConfig& config, const QString& userHash,
                                                   const QDateTime& now) {
  const std::optional<QString> key = config.clientAuthKey();
  if (!key) return std::nullopt;
  const QString message =
      config.clientId() + QLatin1Char('|') + userHash + QLatin1Char('|') + QString::number(minuteOf(now));
  return hmacSha256Hex(key->toUtf8(), message.toUtf8());
}

}  // namespace sorvane::online
