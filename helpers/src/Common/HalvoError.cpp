/*
 * Builds the suite's error values and turns them into text. The named constructors differ in the
 * domain they fill in and meet in initErrorProc(), which stores the message that message() and
 * description() read back.
 */
#include "Common/HalvoError.h"

#include "HalvoLog/HalvoLog.h"

#include <cstring>

namespace halvo {

HalvoError::HalvoError(QString domain, int64_t code, QVariantMap userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

HalvoError HalvoError::initErrorProc(const QString& domain, int64_t code, const QString& message) {
  QVariantMap info;
  // Tests for null, not empty: an empty message is still stored, and description() then ends in ":
  // ".
  if (!message.isNull()) info.insert(kMessageKey, message);
  return HalvoError(domain, code, std::move(info));
}

HalvoError HalvoError::initError(int64_t code, const QString& message) {
  return initErrorProc(kDomain, code, message);
}

HalvoError HalvoError::initResponseError(int64_t code, const QString& message) {
  return initErrorProc(kResponseDomain, code, message);
}

HalvoError HalvoError::initHTTPError(int64_t code, const QString& message) {
  return initErrorProc(kHTTPDomain, code, message);
}

HalvoError HalvoError::posixError(int errnoValue, const QString& what) {
  // strerror() answers in the locale's encoding, hence fromLocal8Bit(). ENOENT with "mkdir /a"
  // gives "mkdir /a: No such file or directory" in an English locale.
  return initErrorProc(kPOSIXDomain, errnoValue, what + QStringLiteral(": ") + QString::fromLocal8Bit(
                                                                                    std::strerror(errnoValue)));
}

QString HalvoError::message() const {
  const auto it = userInfo_.find(kMessageKey);
  return it == userInfo_.end() ? QString() : it->toString();
}

QString HalvoError::description() const {
  QString text = domain_ + u' ' + QString::number(code_);
  const QString m = message();
  if (!m.isNull()) text += QStringLiteral(": ") + m;
  return text;
}

void HalvoError::logToSystemLog() const {
  // Only domain and code are written; the message, which may hold paths or addresses, stays out of
  // this line.
  HLogSystem(QStringLiteral("Error : %1 code : %2").arg(domain_, QString::number(code_)));
}

}  // namespace halvo
