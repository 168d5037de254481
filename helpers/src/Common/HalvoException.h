#pragma once
// The suite's exception: a name, a reason and a user-info map. Code that catches one reports it like any other
// failure, as an "NSExceptionDomain" error with code 1 and {"Name": name, "Reason": reason}.
//
// guard() is how the common library's file and serialisation operations run their platform calls: a HalvoException
// thrown inside is logged straight to the system log (name and reason, two lines) and comes back as the
// operation's error; any other exception passes through to the caller.

#include "Common/HalvoError.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <exception>

namespace halvo {

class HalvoException : public std::exception {
 public:
  static inline const QString kNameKey = QStringLiteral("Name");
  static inline const QString kReasonKey = QStringLiteral("Reason");

  HalvoException(QString name, QString reason, QVariantMap userInfo = {});

  const QString& name() const { return name_; }
  const QString& reason() const { return reason_; }
  const QVariantMap& userInfo() const { return userInfo_; }
  const char* what() const noexcept override { return what_.constData(); }

  HalvoError allocToError() const;

  // The error's user-info value for `key`; invalid for no error or no such entry.
  static QVariant getUserInfoValue(const HalvoError* error, const QString& key);
  static QVariant getExceptionName(const HalvoError* error);
  static QVariant getExceptionReason(const HalvoError* error);

  // How guard() writes the two lines: bare ("<name>", "<reason>") or labelled ("exception.name = <name>",
  // "exception.reason = <reason>").
  enum class LogStyle { Bare, Labelled };

  void logToSystemLog(LogStyle style) const;

  // Runs `body` (which returns a HalvoExpected); a HalvoException it throws is logged and returned as its error.
  template <class F>
  static auto guard(LogStyle style, F&& body) -> decltype(body()) {
    try {
      return body();
    } catch (const HalvoException& e) {
      e.logToSystemLog(style);
      return fail(e.allocToError());
    }
  }

 private:
  QString name_;
  QString reason_;
  QVariantMap userInfo_;
  QByteArray what_;
};

}  // namespace halvo
