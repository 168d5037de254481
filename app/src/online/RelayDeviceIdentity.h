#pragma once
// The anonymous device user hash of the relay: SHA-256 over the salt followed by the machine id, as 64 lower-case
// hexadecimal digits, computed once when the identity is made and fixed afterwards. None when the relay
// configuration is incomplete (the machine id is then not read) or the machine id cannot be read; each logged once
// (category "DeviceIdentityService"). Only the hash leaves the process.
//
// Thread-safety: immutable after construction; cachedUserHash() from any thread.

#include "src/online/DeviceIdentityService.h"
#include "src/online/RelayConfig.h"

#include "platform/Logger.h"
#include "platform/MachineIdentity.h"

namespace sorvane::online {

class RelayDeviceIdentity final : public DeviceIdentityService {
 public:
  RelayDeviceIdentity(const RelayConfig& config, const platform::MachineIdentity& machine,
                      platform::SystemLog& log = platform::SystemLog::standard());

  std::optional<QString> cachedUserHash() const override { return cachedUserHash_; }

  // None when either is empty.
  static std::optional<QString> userHash(const QString& salt, const QString& machineId);

 private:
  std::optional<QString> cachedUserHash_;
};

}  // namespace sorvane::online
