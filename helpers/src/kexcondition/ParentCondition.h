#pragma once
// Conditions made of child conditions: and, or, not. parseElement builds the children from the element's child
// nodes through a fresh KexConditionManager (without variables) on the same readings.

#include "kexcondition/IKexCondition.h"

namespace halvo {

class SystemInfo;

class KEXCONDITION_EXPORT ParentCondition : public IKexCondition {
 public:
  explicit ParentCondition(const SystemInfo& systemInfo) : systemInfo_(systemInfo) {}
  KexConditionResult parseElement(const xmlNode* element) override;

  const ConditionList& targets() const { return m_Targets; }

 protected:
  ConditionList m_Targets;
  const SystemInfo& systemInfo_;
};

class KEXCONDITION_EXPORT AndCondition final : public ParentCondition {
 public:
  using ParentCondition::ParentCondition;
  bool isTarget(const QVariantMap& args) override;
  KexConditionResult parseElement(const xmlNode* element) override;
};

class KEXCONDITION_EXPORT OrCondition final : public ParentCondition {
 public:
  using ParentCondition::ParentCondition;
  bool isTarget(const QVariantMap& args) override;
  KexConditionResult parseElement(const xmlNode* element) override;
};

class KEXCONDITION_EXPORT NotCondition final : public ParentCondition {
 public:
  using ParentCondition::ParentCondition;
  bool isTarget(const QVariantMap& args) override;
  KexConditionResult parseElement(const xmlNode* element) override;
};

}  // namespace halvo
