/*
 * Computes the device's user hash in the constructor and keeps it for the object's life. The
 * configuration is checked first, so a placeholder salt never enters a hash and the machine id is
 * read only when it will be used.
 */
#include "src/online/RelayDeviceIdentity.h"

#include <QCryptographicHash>

namespace sorvane::online {

RelayDeviceIdentity::RelayDeviceIdentity(const RelayConfig& config, const platform::MachineIdentity& machine,
                                         platform::SystemLog& log) {
  const platform::Logger logger(QStringLiteral("DeviceIdentityService"), log);
  if (config.isIncomplete()) {
    logger.notice("Relay config incomplete — user_hash unavailable (usage statistics will not be sent)");
    return;
  }
  const std::optional<QString> machineId = machine.machineId();
  if (!machineId) {
    logger.error("Failed to obtain the machine id — user_hash unavailable");
    return;
  }
  cachedUserHash_ = userHash(config.userHashSalt(), *machineId);
}

std::optional<QString> RelayDeviceIdentity::userHash(const QString& salt, const QString& machineId) {
  if (salt.isEmpty() || machineId.isEmpty()) return std::nullopt;
  // The salt comes first with no separator, and the text is hashed as UTF-8. Changing the order,
  // encoding or digest would give every device a new hash.
  return QString::fromLatin1(QCryptographicHash::hash((salt + machineId).toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace sorvane::online
