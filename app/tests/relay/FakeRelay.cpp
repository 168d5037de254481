#include "FakeRelay.h"

namespace sorvane::online::test {

namespace {

QStringList arguments(const FakeRelay::Identity& identity) {
  QStringList out{"--client-id", identity.clientId, "--salt", identity.salt, "--machine-id", identity.machineId};
  if (identity.authKey) out << "--auth-key" << *identity.authKey;
  return out;
}

}  // namespace

FakeRelay::FakeRelay(Identity identity)
    : identity_(std::move(identity)),
      server_(QStringLiteral(SORVANE_TEST_PYTHON), QStringLiteral(SORVANE_FAKE_RELAY), arguments(identity_)) {}

QString FakeRelay::host() const { return QStringLiteral("127.0.0.1:%1").arg(server_.ready().value("https").toInt()); }

void FakeRelay::script(const QString& path, QJsonObject reply) {
  reply.insert("path", path);
  server_.script(std::move(reply));
}

std::vector<QJsonObject> FakeRelay::requests(const QString& path) const {
  std::vector<QJsonObject> out;
  for (const QJsonObject& request : server_.requests()) {
    if (request.value("path").toString() == path) out.push_back(request);
  }
  return out;
}

}  // namespace sorvane::online::test
