#pragma once
// The machine id of systemd (/etc/machine-id), read with sd_id128_get_machine(): 32 lower-case hexadecimal digits.

#include "platform/MachineIdentity.h"

namespace sorvane::platform {

class SystemdMachineIdentity final : public MachineIdentity {
 public:
  std::optional<QString> machineId() const override;
};

}  // namespace sorvane::platform
