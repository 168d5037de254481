/*
 * Compares a variable supplied by the caller with a fixed text. parseElement requires both the key
 * and the text, and isTarget looks the key up in the variables it is given.
 */
#include "kexcondition/VariableValueCondition.h"

#include "HalvoLog/HalvoLog.h"
#include "kexcondition/KexConditionConstants.h"

namespace halvo {

KexConditionResult VariableValueCondition::parseElement(const xmlNode* element) {
  forEachAttribute(element, [this](const QString& name, const QString& value) {
    if (name == kAttributeNameKey) m_strKey = value;
    if (name == kAttributeNameValue) m_strValue = value;
  });
  if (m_strKey.isEmpty()) {
    HLogSystem("key is empty");
    return KexConditionError::invalidData();
  }
  if (m_strValue.isEmpty()) {
    HLogSystem("value is empty");
    return KexConditionError::invalidData();
  }
  return std::nullopt;
}

bool VariableValueCondition::isTarget(const QVariantMap& args) {
  const auto it = args.constFind(m_strKey);
  if (it == args.constEnd()) {
    HLogInfo("End isTarget:resutl=NO");
    return false;
  }
  // The type is tested first because toString would also convert numbers: an integer 5 does not
  // match "5".
  const bool result = it->typeId() == QMetaType::QString && it->toString() == m_strValue;
  HLogInfo(QStringLiteral("End isTarget:resutl=%1").arg(result ? 1 : 0));
  return result;
}

}  // namespace halvo
