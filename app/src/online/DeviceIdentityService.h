#pragma once
// The anonymous device identity of the online relay, as far as the voice input pipeline needs it: whether a user
// hash is cached. The relay's identity service implements this interface; NoDeviceIdentity stands in for an
// edition without the relay.
//
// Thread-safety: cachedUserHash() may be called from any thread.

#include <QString>

#include <optional>

namespace sorvane {

class DeviceIdentityService {
 public:
  virtual ~DeviceIdentityService() = default;
  // 64 lower-case hexadecimal digits when the relay configuration is complete; none otherwise.
  virtual std::optional<QString> cachedUserHash() const = 0;
};

class NoDeviceIdentity final : public DeviceIdentityService {
 public:
  std::optional<QString> cachedUserHash() const override { return std::nullopt; }
};

}  // namespace sorvane
