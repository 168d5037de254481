/*
 * Defines the fixed texts that the error builder, the manager and the conditions share, so that a
 * name is spelled in one place.
 */
#include "kexcondition/KexConditionConstants.h"

namespace halvo {

// The placeholder is not a QString::arg() marker: arg() would replace "%1" and leave "$@" behind,
// so formatRootXml searches for it as plain text.
const QString kRootXmlFormatter = QStringLiteral("<root>%1$@</root>");
const QString KexConditionErrorDomain = QStringLiteral("KexConditionErrorDomain");
const QString KexConditionErrorMessageKey = QStringLiteral("Message");

const QString kAttributeNameKey = QStringLiteral("key");
const QString kAttributeNameValue = QStringLiteral("value");
const QString kAttributeNameMinVersion = QStringLiteral("minVersion");
const QString kAttributeNameMaxVersion = QStringLiteral("maxVersion");
const QString kAttributeNamePlistPath = QStringLiteral("path");
const QString kAttributeNamePlistKey = QStringLiteral("key");
const QString kAttributeNamePlistValue = QStringLiteral("value");
const QString kAttributeNameMinValue = QStringLiteral("minValue");
const QString kAttributeNameMaxValue = QStringLiteral("maxValue");
const QString kAttributeNameRegValue = QStringLiteral("regValue");

}  // namespace halvo
