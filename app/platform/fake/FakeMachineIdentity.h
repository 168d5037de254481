#pragma once
// A machine id given by the test; counts its reads.

#include "platform/MachineIdentity.h"

#include <atomic>

namespace sorvane::platform {

class FakeMachineIdentity final : public MachineIdentity {
 public:
  explicit FakeMachineIdentity(std::optional<QString> id = QStringLiteral("0123456789abcdef0123456789abcdef"))
      : id_(std::move(id)) {}
  std::optional<QString> machineId() const override {
    ++reads;
    return id_;
  }

  mutable std::atomic<int> reads{0};

 private:
  std::optional<QString> id_;
};

}  // namespace sorvane::platform
