#pragma once
// Exported texts of the condition library: the wrapper of a caller's fragment, the error domain and its message key,
// and the attribute names the conditions read.

#include "kexcondition/KexConditionExport.h"

#include <QString>

namespace halvo {

KEXCONDITION_EXPORT extern const QString kRootXmlFormatter;  // "<root>%1$@</root>"
KEXCONDITION_EXPORT extern const QString KexConditionErrorDomain;
KEXCONDITION_EXPORT extern const QString KexConditionErrorMessageKey;  // "Message"

KEXCONDITION_EXPORT extern const QString kAttributeNameKey;
KEXCONDITION_EXPORT extern const QString kAttributeNameValue;
KEXCONDITION_EXPORT extern const QString kAttributeNameMinVersion;
KEXCONDITION_EXPORT extern const QString kAttributeNameMaxVersion;
KEXCONDITION_EXPORT extern const QString kAttributeNamePlistPath;
KEXCONDITION_EXPORT extern const QString kAttributeNamePlistKey;
KEXCONDITION_EXPORT extern const QString kAttributeNamePlistValue;
KEXCONDITION_EXPORT extern const QString kAttributeNameMinValue;
KEXCONDITION_EXPORT extern const QString kAttributeNameMaxValue;
KEXCONDITION_EXPORT extern const QString kAttributeNameRegValue;

}  // namespace halvo
