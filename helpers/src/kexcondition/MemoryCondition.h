#pragma once
// <memory minValue="..." maxValue="..."/>: true when the physical memory in MB (rounded down) lies inside the
// inclusive range of the bounds' integer values. ___debug_SetMemory replaces the measured size (MB) process-wide.

#include "kexcondition/IKexCondition.h"

namespace halvo {

class SystemInfo;

class KEXCONDITION_EXPORT MemoryCondition final : public IKexCondition {
 public:
  explicit MemoryCondition(const SystemInfo& systemInfo) : systemInfo_(systemInfo) {}
  bool isTarget(const QVariantMap& args) override;
  KexConditionResult parseElement(const xmlNode* element) override;

  static void ___debug_SetMemory(const QString& memory);

  QString minValue;
  QString maxValue;

 private:
  const SystemInfo& systemInfo_;
};

}  // namespace halvo
