/*
 * Holds the defaults a condition inherits and a lookup built on forEachAttribute.
 */
#include "kexcondition/IKexCondition.h"

namespace halvo {

IKexCondition::~IKexCondition() = default;

bool IKexCondition::isTarget(const QVariantMap&) { return true; }

KexConditionResult IKexCondition::parseElement(const xmlNode*) { return std::nullopt; }

QString IKexCondition::attribute(const xmlNode* element, const QString& name) {
  QString found;
  forEachAttribute(element, [&](const QString& n, const QString& v) {
    // A present but empty attribute gives an empty, non-null text, so isNull() tells it from an
    // absent one.
    if (n == name) found = v;
  });
  return found;
}

}  // namespace halvo
