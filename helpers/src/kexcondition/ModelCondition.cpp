/*
 * Tests the hardware model against a regular expression taken from an XML element. parseElement
 * only stores the pattern; isTarget fetches the model and hands it to regularExpression, which
 * compiles and searches on each call. A missing model, a bad pattern or a failed search gives
 * false.
 */
#include "kexcondition/ModelCondition.h"

#include "kexcondition/LoggedInput.h"

#include "HalvoLog/HalvoLog.h"
#include "kexcondition/KexConditionConstants.h"
#include "kexcondition/SystemInfo.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace halvo {

namespace {
icu::UnicodeString toIcu(const QString& text) {
  // The length is passed explicitly, so a zero character inside the text does not end it.
  return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}
}  // namespace

KexConditionResult ModelCondition::parseElement(const xmlNode* element) {
  forEachAttribute(element, [this](const QString& name, const QString& value) {
    if (name == kAttributeNameRegValue) regValue = value;
  });
  if (regValue.isEmpty()) {
    HLogSystem("regValue is empty");
    return KexConditionError::invalidData();
  }
  return std::nullopt;
}

bool ModelCondition::regularExpression(const QString& model) const {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  // A malformed pattern shows up here, since parseElement rejects only an empty one.
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(toIcu(regValue), 0, parseError, status));
  if (U_FAILURE(status) || !pattern) {
    HLogInfo(QStringLiteral("Failed NSRegularExpression: %1 (offset %2): %3")
                 .arg(QString::fromUtf8(u_errorName(status)), QString::number(parseError.offset),
                      LoggedInput::cut(regValue)));
    return false;
  }
  // The matcher refers to this string instead of copying it, so it must be a named variable that
  // outlives the matcher.
  const icu::UnicodeString subject = toIcu(model);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
  if (U_FAILURE(status) || !matcher) {
    HLogInfo(QStringLiteral("Failed NSRegularExpression: %1").arg(QString::fromUtf8(u_errorName(status))));
    return false;
  }
  // Must come before find. If it fails, status makes find return false at once.
  matcher->setTimeLimit(kMatchTimeLimit, status);
  const bool found = matcher->find(status);
  if (status == U_REGEX_TIME_OUT) {
    HLogInfo(QStringLiteral("Regular expression timed out: %1").arg(LoggedInput::cut(regValue)));
    return false;
  }
  if (U_FAILURE(status) || !found) {
    HLogInfo("not match");
    return false;
  }
  return true;
}

bool ModelCondition::isTarget(const QVariantMap&) {
  const std::optional<QString> model = systemInfo_.model();
  if (!model) {
    HLogInfo("No model");
    return false;
  }
  return regularExpression(*model);
}

}  // namespace halvo
