#pragma once
// The suite's error value: a domain, a signed code and a user-info map, as operations return them through
// quillon::Expected<T, HalvoError>. A suite error carries its text under "Message"; a converted exception carries
// "Name" and "Reason".
//
//   "HalvoErrorDomain"          code 7: a file, value or response missing, empty or invalid, or a failed write
//   "HalvoHTTPErrorDomain"      the HTTP status of an unexpected answer
//   "HalvoResponseErrorDomain"  a server response error
//   "NSExceptionDomain"         code 1: a HalvoException converted into an error
//   "POSIXErrorDomain"          an errno value from a system call (Message says which call and path)
//   "QNetworkReplyErrorDomain"  a QNetworkReply::NetworkError of a transfer that got no answer

#include "common/Expected.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace halvo {

class HalvoError {
 public:
  static inline const QString kDomain = QStringLiteral("HalvoErrorDomain");
  static inline const QString kHTTPDomain = QStringLiteral("HalvoHTTPErrorDomain");
  static inline const QString kResponseDomain = QStringLiteral("HalvoResponseErrorDomain");
  static inline const QString kExceptionDomain = QStringLiteral("NSExceptionDomain");
  static inline const QString kPOSIXDomain = QStringLiteral("POSIXErrorDomain");
  static inline const QString kNetworkDomain = QStringLiteral("QNetworkReplyErrorDomain");
  static inline const QString kMessageKey = QStringLiteral("Message");
  // The code of every error the suite builds in its own domain.
  static constexpr int64_t kCode = 7;

  HalvoError(QString domain, int64_t code, QVariantMap userInfo = {});

  // An error with {"Message": message}; a null message leaves "Message" out.
  static HalvoError initErrorProc(const QString& domain, int64_t code, const QString& message);
  static HalvoError initError(int64_t code, const QString& message);
  static HalvoError initResponseError(int64_t code, const QString& message);
  static HalvoError initHTTPError(int64_t code, const QString& message);
  // errno of a failed system call: "<what>: <strerror>".
  static HalvoError posixError(int errnoValue, const QString& what);

  const QString& domain() const { return domain_; }
  int64_t code() const { return code_; }
  const QVariantMap& userInfo() const { return userInfo_; }
  // The "Message" entry, or a null text.
  QString message() const;
  // "<domain> <code>: <message>" for logs and test output.
  QString description() const;
  // Writes "Error : <domain> code : <code>", the line the suite reports a failed operation with, to the system log.
  void logToSystemLog() const;

  bool operator==(const HalvoError&) const = default;

 private:
  QString domain_;
  int64_t code_;
  QVariantMap userInfo_;
};

template <class T>
using HalvoExpected = quillon::Expected<T, HalvoError>;

inline quillon::Unexpected<HalvoError> fail(HalvoError error) {
  return quillon::Unexpected<HalvoError>(std::move(error));
}

// `result` unchanged, after writing its error, if it has one, to the system log (HalvoError::logToSystemLog).
template <class T>
HalvoExpected<T> systemLogged(HalvoExpected<T> result) {
  if (!result) result.error().logToSystemLog();
  return result;
}

}  // namespace halvo
