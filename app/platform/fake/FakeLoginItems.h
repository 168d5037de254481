#pragma once
// LoginItems that records calls; a set error text makes them fail. `registered` follows successful calls and can be
// set by a test (an entry the desktop does not run, say).

#include "platform/LoginItems.h"

#include <QStringList>

namespace sorvane::platform {

class FakeLoginItems final : public LoginItems {
 public:
  QStringList calls;
  QString error;  // empty: calls succeed
  bool registered = false;

  quillon::Expected<void, QString> registerApplication() override { return answer(QStringLiteral("register"), true); }
  quillon::Expected<void, QString> unregisterApplication() override {
    return answer(QStringLiteral("unregister"), false);
  }
  bool isRegistered() const override { return registered; }

 private:
  quillon::Expected<void, QString> answer(const QString& call, bool registeredAfter) {
    calls << call;
    if (!error.isEmpty()) return quillon::unexpected(error);
    registered = registeredAfter;
    return {};
  }
};

}  // namespace sorvane::platform
