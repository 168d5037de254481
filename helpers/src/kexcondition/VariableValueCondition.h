#pragma once
// <variableValue key="..." value="..."/>: true when the caller's variable `key` is a text equal to `value`.

#include "kexcondition/IKexCondition.h"

namespace halvo {

class KEXCONDITION_EXPORT VariableValueCondition final : public IKexCondition {
 public:
  bool isTarget(const QVariantMap& args) override;
  KexConditionResult parseElement(const xmlNode* element) override;

  QString m_strKey;
  QString m_strValue;
};

}  // namespace halvo
