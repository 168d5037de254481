#pragma once
// The X-Client-Auth value of the ticket request: HMAC-SHA256 with the client-auth key over
// "<client id>|<user hash>|<minute>", where minute is the Unix time in whole seconds divided by 60, as 64
// lower-case hexadecimal digits. It changes every minute; none without a key (the request then goes unsigned).
//
// Thread-safety: pure; any thread.

#include "src/online/RelayConfig.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace sorvane::online {

class ClientAuthSigner {
 public:
  static std::optional<QString> signature(const RelayConfig& config, const QString& userHash, const QDateTime& now);
  // The Unix time's whole seconds (fraction dropped) divided by 60.
  static int64_t minuteOf(const QDateTime& now);
  static QString hmacSha256Hex(const QByteArray& key, const QByteArray& message);
};

}  // namespace sorvane::online
