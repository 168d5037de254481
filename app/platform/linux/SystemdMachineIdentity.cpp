/*
 * Asks systemd for the machine id and returns it as text, or no value when the call fails.
 */
#include "platform/linux/SystemdMachineIdentity.h"

#include <systemd/sd-id128.h>

namespace sorvane::platform {

std::optional<QString> SystemdMachineIdentity::machineId() const {
  sd_id128_t id;
  if (sd_id128_get_machine(&id) < 0) return std::nullopt;
  char text[SD_ID128_STRING_MAX];
  sd_id128_to_string(id, text);
  return QString::fromLatin1(text);
}

}  // namespace sorvane::platform
