#pragma once
// <appVersion minVersion="..." maxVersion="..."/>: true when the application version: CFBundleShortVersionString of the application bundle the running program lies in (the path up to the first ".app/" of its main bundle path). Outside an application bundle it is false.
// lies inside the inclusive range. ___debug_SetAPPVersion replaces the measured version process-wide (a null text
// restores measuring); it is meant to be set before evaluations start.

#include "kexcondition/IKexCondition.h"

namespace halvo {

class SystemInfo;

class KEXCONDITION_EXPORT APPVersionCondition final : public IKexCondition {
 public:
  explicit APPVersionCondition(const SystemInfo& systemInfo) : systemInfo_(systemInfo) {}
  bool isTarget(const QVariantMap& args) override;
  KexConditionResult parseElement(const xmlNode* element) override;

  static void ___debug_SetAPPVersion(const QString& version);

  QString minVersion;
  QString maxVersion;

 private:
  const SystemInfo& systemInfo_;
};

}  // namespace halvo
