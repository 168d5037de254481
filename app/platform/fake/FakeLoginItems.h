#pragma once
// LoginItems that records calls; a set error text makes them fail.

#include "platform/LoginItems.h"

#include <QStringList>

namespace sorvane::platform {

class FakeLoginItems final : public LoginItems {
 public:
  QStringList calls;
  QString error;  // empty: calls succeed

  quillon::Expected<void, QString> registerApplication() override { return answer(QStringLiteral("register")); }
  quillon::Expected<void, QString> unregisterApplication() override { return answer(QStringLiteral("unregister")); }

 private:
  quillon::Expected<void, QString> answer(const QString& call) {
    calls << call;
    if (!error.isEmpty()) return quillon::unexpected(error);
    return {};
  }
};

}  // namespace sorvane::platform
