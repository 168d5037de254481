#pragma once
// Errors of the condition library: domain KexConditionErrorDomain, the text under "Message".
//   code 1 "KexConditionErrorInvalidParameter": missing result slot or element, more than one top-level condition
//   code 2 "KexConditionErrorInvalidData":      the fragment or one of its elements is malformed

#include "Common/HalvoError.h"
#include "kexcondition/KexConditionExport.h"

#include <optional>

namespace halvo {

// What a parse or check step answers: no value on success.
using KexConditionResult = std::optional<HalvoError>;

class KEXCONDITION_EXPORT KexConditionError {
 public:
  static constexpr int64_t kInvalidParameter = 1;
  static constexpr int64_t kInvalidData = 2;

  // An error of KexConditionErrorDomain.
  static HalvoError instantiateError(int64_t code, const QString& message);
  static HalvoError instantiateErrorProc(const QString& domain, int64_t code, const QString& errorMessage);

  static HalvoError invalidParameter();
  static HalvoError invalidData();
};

}  // namespace halvo
