#pragma once
// <model regValue="..."/>: true when the ICU regular expression matches anywhere in the hardware model text.
// The match runs under a time limit (kMatchTimeLimit steps of the match engine, on the order of milliseconds
// each); a time-out counts as no match, so a backtracking pattern from downloaded data cannot stall the caller.

#include "kexcondition/IKexCondition.h"

namespace halvo {

class SystemInfo;

class KEXCONDITION_EXPORT ModelCondition final : public IKexCondition {
 public:
  static constexpr int32_t kMatchTimeLimit = 200;

  explicit ModelCondition(const SystemInfo& systemInfo) : systemInfo_(systemInfo) {}
  bool isTarget(const QVariantMap& args) override;
  KexConditionResult parseElement(const xmlNode* element) override;

  bool regularExpression(const QString& model) const;

  QString regValue;

 private:
  const SystemInfo& systemInfo_;
};

}  // namespace halvo
