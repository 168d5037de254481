#pragma once
// The two secrets with which the application identifies itself to the relay: the salt of the device user hash and
// the key of the client signature. They are settings of the installation, never part of the source:
//   1. the environment variables RELAY_USER_HASH_SALT and RELAY_CLIENT_AUTH_KEY (plain text), each on its own;
//   2. else the file relay-secrets.json in the install tree's data folder, written by release packaging:
//      {"mask": "<hex>", "user_hash_salt": "<hex>", "client_auth_key": "<hex>"}, each secret masked byte by byte
//      with the mask (RelayConfig::unscramble);
//   3. else the secret is not configured.
// The values are kept in memory only and never logged; a file that cannot be read is logged by its path and reason.
//
// Thread-safety: a plain value.

#include "platform/Logger.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace sorvane::online {

struct RelaySecrets {
  std::optional<QString> userHashSalt;
  std::optional<QString> clientAuthKey;

  static inline const QString kFileName = QStringLiteral("relay-secrets.json");

  // `dataFolder`: the install tree's data folder holding kFileName.
  static RelaySecrets load(const QProcessEnvironment& environment, const QString& dataFolder,
                           const platform::Logger& logger);
};

}  // namespace sorvane::online
