/*
 * Resolves the relay's settings from the bundle's dictionary and the injected secrets, lazily and
 * once each. Every getter runs its lookup under its own once_flag, stores the value or a fallback
 * in a mutable member and returns a copy. The fallbacks double as markers: isIncomplete() and
 * logSummary() recognise a missing setting by comparing with them. streamUrl() is derived from
 * baseUrl() on each call, so it follows the same fallback.
 */
#include "src/online/RelayConfig.h"

namespace sorvane::online {

RelayConfig::RelayConfig(const platform::BundleInfo& bundle, RelaySecrets secrets, platform::SystemLog& log)
    : bundle_(bundle), secrets_(std::move(secrets)), logger_(QStringLiteral("RelayConfig"), log) {}

std::optional<QString> RelayConfig::infoPlistString(const platform::BundleInfo& bundle, const QString& key) {
  const QVariant value = bundle.infoValue(key);
  // The type is tested first because QVariant::toString() would turn a number or a boolean into
  // text and let it pass as a setting.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  const QString text = value.toString();
  if (text.isEmpty() || text.startsWith(QLatin1String("$("))) return std::nullopt;
  return text;
}

std::optional<QString> RelayConfig::unscramble(const QByteArray& data, const QByteArray& mask) {
  // The mask test also keeps the modulo below from dividing by zero.
  if (data.isEmpty() || mask.isEmpty()) return std::nullopt;
  QByteArray out(data.size(), Qt::Uninitialized);
  // XOR undoes itself, so the same call applies and removes the mask: 0x41 with mask byte 0x4B
  // gives 0x0A, and 0x0A with 0x4B gives 0x41 again. With a two-byte mask, data byte 3 meets mask
  // byte 1.
  for (qsizetype i = 0; i < data.size(); ++i) out[i] = static_cast<char>(data[i] ^ mask[i % mask.size()]);
  return QString::fromUtf8(out);  // invalid sequences become U+FFFD
}

void RelayConfig::logMissing(const QString& what, const QString& consequence) const {
  logger_.error("%{public}s is not configured — %{public}s", {what, consequence});
}

QString RelayConfig::environment() const {
  // Concurrent first readers block here until one of them has stored the value, so the log line
  // appears once and the member is not written again afterwards. The other getters rely on the
  // same pattern.
  std::call_once(environmentOnce_, [this] {
    const std::optional<QString> value = infoPlistString(bundle_, QStringLiteral("RelayEnv"));
    if (!value) logMissing(QStringLiteral("RelayEnv"), QStringLiteral("environment is unknown"));
    environment_ = value.value_or(kUnknown);
  });
  return environment_;
}

QString RelayConfig::clientId() const {
  std::call_once(clientIdOnce_, [this] {
    const std::optional<QString> value = infoPlistString(bundle_, QStringLiteral("RelayClientId"));
    if (!value) logMissing(QStringLiteral("RelayClientId"), QStringLiteral("client_id falls back to unknown"));
    clientId_ = value.value_or(kUnknown);
  });
  return clientId_;
}

QUrl RelayConfig::baseUrl() const {
  std::call_once(baseUrlOnce_, [this] {
    const std::optional<QString> host = infoPlistString(bundle_, QStringLiteral("RelayBaseHost"));
    if (host) {
      // The scheme is added here, so a configured host is always reached over https; plain http
      // comes only from the development fallback. The host is checked as well because a URL can be
      // valid without one.
      const QUrl candidate(QStringLiteral("https://") + *host, QUrl::StrictMode);
      if (candidate.isValid() && !candidate.host().isEmpty()) {
        baseUrl_ = candidate;
        // Leaves only the lambda. A normal return marks the flag as done, so the fallback below is
        // neither logged nor stored later.
        return;
      }
    }
    logMissing(QStringLiteral("RelayBaseHost"), QStringLiteral("falling back to ") + kDevelopmentBaseUrl.toString());
    baseUrl_ = kDevelopmentBaseUrl;
  });
  return baseUrl_;
}

QString RelayConfig::userHashSalt() const {
  std::call_once(saltOnce_, [this] {
    if (!secrets_.userHashSalt) {
      logMissing(QStringLiteral("user_hash salt (RELAY_USER_HASH_SALT)"),
                 QStringLiteral("usage statistics will NOT be sent. Run scripts/sync-relay-secrets <env>"));
    }
    // Callers receive the placeholder as if it were a salt, so they must ask isIncomplete() before
    // hashing with it.
    salt_ = secrets_.userHashSalt.value_or(kPlaceholderSalt);
  });
  return salt_;
}

std::optional<QString> RelayConfig::clientAuthKey() const {
  std::call_once(keyOnce_, [this] {
    if (!secrets_.clientAuthKey) {
      logMissing(QStringLiteral("X-Client-Auth key (RELAY_CLIENT_AUTH_KEY)"),
                 QStringLiteral("X-Client-Auth will NOT be sent (ticket requests fail once the server enforces client "
                                "auth)"));
    }
    // Unlike the other settings this one has no fallback text; callers see the absence itself.
    clientAuthKey_ = secrets_.clientAuthKey;
  });
  return clientAuthKey_;
}

QUrl RelayConfig::streamUrl() const {
  QUrl url = baseUrl();
  // Scheme and path are replaced on a copy, so the host and port of the base URL carry over to the
  // socket.
  url.setScheme(url.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
  url.setPath(kStreamPath);
  return url;
}

// Each part falls back separately: version "2.1" without a build gives "2.1 (0)". Nothing is
// cached or logged.
QString RelayConfig::clientVersion() const {
  const QVariant version = bundle_.infoValue(QStringLiteral("CFBundleShortVersionString"));
  const QVariant build = bundle_.infoValue(QStringLiteral("CFBundleVersion"));
  return (version.typeId() == QMetaType::QString ? version.toString() : QStringLiteral("0.0.0")) + QStringLiteral(" (") +
         (build.typeId() == QMetaType::QString ? build.toString() : QStringLiteral("0")) + QLatin1Char(')');
}

// A missing client-auth key does not count, as requests can be sent without the header. The tests
// stop at the first hit, so with no salt the client id and host are not read here and their error
// lines appear only when something else reads them.
bool RelayConfig::isIncomplete() const {
  if (userHashSalt() == kPlaceholderSalt) return true;
  if (clientId() == kUnknown) return true;
  return baseUrl().toString() == kDevelopmentBaseUrl.toString();
}

void RelayConfig::logSummary() const {
  // All values are read before the summary is written, so error lines for missing settings come
  // ahead of it.
  const QString env = environment();
  const QString client = clientId();
  const QString host = baseUrl().host(QUrl::FullyEncoded);
  const bool saltMissing = userHashSalt() == kPlaceholderSalt;
  const bool keyMissing = !clientAuthKey().has_value();
  logger_.info("Relay config: env=%{public}s client_id=%{public}s host=%{public}s salt=%{public}s client_auth=%{public}s",
               {env, client, host.isEmpty() ? QStringLiteral("-") : host,
                saltMissing ? "MISSING" : "configured", keyMissing ? "MISSING" : "configured"});
}

}  // namespace sorvane::online
