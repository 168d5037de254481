#pragma once
// The machine's own identifier: a value fixed for this installation, the same for every user and every start.
// Only a hash of it ever leaves the process; it is never logged.
//
// Thread-safety: implementations may be called from any thread.

#include <QString>

#include <optional>

namespace sorvane::platform {

class MachineIdentity {
 public:
  virtual ~MachineIdentity() = default;
  // None when the system has no readable identifier.
  virtual std::optional<QString> machineId() const = 0;
};

}  // namespace sorvane::platform
