#pragma once
// <osVersion minVersion="..." maxVersion="..."/>: true when the operating-system version (major.minor.patch).
// lies inside the inclusive range. ___debug_SetOSVersion replaces the measured version process-wide (a null text
// restores measuring); it is meant to be set before evaluations start.

#include "kexcondition/IKexCondition.h"

namespace halvo {

class SystemInfo;

class KEXCONDITION_EXPORT OSVersionCondition final : public IKexCondition {
 public:
  explicit OSVersionCondition(const SystemInfo& systemInfo) : systemInfo_(systemInfo) {}
  bool isTarget(const QVariantMap& args) override;
  KexConditionResult parseElement(const xmlNode* element) override;

  static void ___debug_SetOSVersion(const QString& version);

  QString minVersion;
  QString maxVersion;

 private:
  const SystemInfo& systemInfo_;
};

}  // namespace halvo
