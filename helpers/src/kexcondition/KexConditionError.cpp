/*
 * Builds the library's errors in layers: a named error picks its code and text, instantiateError
 * adds the library's domain, and instantiateErrorProc stores the text in the info map.
 */
#include "kexcondition/KexConditionError.h"

#include "kexcondition/KexConditionConstants.h"

namespace halvo {

HalvoError KexConditionError::instantiateError(int64_t code, const QString& message) {
  return instantiateErrorProc(KexConditionErrorDomain, code, message);
}

// The message key is set here alone, so a reader finds the text under the same key whatever the
// domain.
HalvoError KexConditionError::instantiateErrorProc(const QString& domain, int64_t code, const QString& errorMessage) {
  QVariantMap info;
  info.insert(KexConditionErrorMessageKey, errorMessage);
  return HalvoError(domain, code, std::move(info));
}

HalvoError KexConditionError::invalidParameter() {
  return instantiateError(kInvalidParameter, QStringLiteral("KexConditionErrorInvalidParameter"));
}

HalvoError KexConditionError::invalidData() {
  return instantiateError(kInvalidData, QStringLiteral("KexConditionErrorInvalidData"));
}

}  // namespace halvo
