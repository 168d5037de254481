/*
 * Carries a thrown exception over into the error type and back. The name and reason are stored in
 * the error's user info under two fixed keys, and the static getters look them up there.
 */
#include "Common/HalvoException.h"

#include "HalvoLog/HalvoLog.h"

namespace halvo {

// what_ is joined from the members, not from the moved-from parameters, so name_ and reason_ must
// stay declared before it.
HalvoException::HalvoException(QString name, QString reason, QVariantMap userInfo)
    : name_(std::move(name)), reason_(std::move(reason)), userInfo_(std::move(userInfo)),
      what_((name_ + QStringLiteral(": ") + reason_).toUtf8()) {}

// The exception's own userInfo_ does not travel into the error.
HalvoError HalvoException::allocToError() const {
  return HalvoError(HalvoError::kExceptionDomain, 1, {{kNameKey, name_}, {kReasonKey, reason_}});
}

QVariant HalvoException::getUserInfoValue(const HalvoError* error, const QString& key) {
  if (!error) return {};
  return error->userInfo().value(key);
}

QVariant HalvoException::getExceptionName(const HalvoError* error) {
  return getUserInfoValue(error, kNameKey);
}

QVariant HalvoException::getExceptionReason(const HalvoError* error) {
  return getUserInfoValue(error, kReasonKey);
}

void HalvoException::logToSystemLog(LogStyle style) const {
  if (style == LogStyle::Labelled) {
    HLogSystem(QStringLiteral("exception.name = ") + name_);
    HLogSystem(QStringLiteral("exception.reason = ") + reason_);
  } else {
    HLogSystem(name_);
    HLogSystem(reason_);
  }
}

}  // namespace halvo
