#pragma once
// The read-only description of the relay the application talks to: its deployment, the client id it presents,
// where it is, and the two secrets (user-hash salt, client-auth key). Built once by the application's services
// from the information dictionary (RelayEnv, RelayClientId, RelayBaseHost) and the RelaySecrets.
//
// Each stored member is computed on its first read; a missing one logs one error line then (category
// "RelayConfig") and yields its fallback for the life of the object. The secrets are never logged: logSummary()
// says only whether each is configured.
//
// Thread-safety: members may be read from any thread (each is computed under a once-only guard).

#include "src/online/RelaySecrets.h"

#include "platform/BundleInfo.h"
#include "platform/Logger.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

namespace sorvane::online {

class RelayConfig {
 public:
  static inline const QString kUnknown = QStringLiteral("unknown");
  // The salt's stand-in when none is configured; only its identity matters.
  static inline const QString kPlaceholderSalt = QStringLiteral("RELAY_USER_HASH_SALT_NOT_CONFIGURED");
  static inline const QUrl kDevelopmentBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:8080"));
  static inline const QString kStreamPath = QStringLiteral("/v1/speechmatics/stream");

  // `bundle` and `log` outlive the configuration.
  RelayConfig(const platform::BundleInfo& bundle, RelaySecrets secrets,
              platform::SystemLog& log = platform::SystemLog::standard());
  RelayConfig(const RelayConfig&) = delete;
  RelayConfig& operator=(const RelayConfig&) = delete;

  QString environment() const;
  QString clientId() const;
  QUrl baseUrl() const;
  QString userHashSalt() const;
  std::optional<QString> clientAuthKey() const;

  // The websocket URL of the speech stream: ws for an http base, wss otherwise; the path replaced.
  QUrl streamUrl() const;
  // "<short version> (<build>)", "0.0.0 (0)" without either.
  QString clientVersion() const;
  // True when the relay cannot be used: no salt, no client id or no host.
  bool isIncomplete() const;
  // One info line with the environment, client id and host, and whether salt and key are configured.
  void logSummary() const;

  // The dictionary's text for `key`: none when absent, not a text, empty or an unexpanded "$(…" variable.
  static std::optional<QString> infoPlistString(const platform::BundleInfo& bundle, const QString& key);
  // `data` XOR `mask` (repeated), decoded as UTF-8 with replacement; none when either is empty.
  static std::optional<QString> unscramble(const QByteArray& data, const QByteArray& mask);

 private:
  void logMissing(const QString& what, const QString& consequence) const;

  const platform::BundleInfo& bundle_;
  const RelaySecrets secrets_;
  platform::Logger logger_;

  mutable std::once_flag environmentOnce_, clientIdOnce_, baseUrlOnce_, saltOnce_, keyOnce_;
  mutable QString environment_, clientId_, salt_;
  mutable QUrl baseUrl_;
  mutable std::optional<QString> clientAuthKey_;
};

}  // namespace sorvane::online
