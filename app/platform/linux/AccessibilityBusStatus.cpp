/*
 * Checks and switches on desktop accessibility through blocking calls on the session bus. The
 * check reads the IsEnabled property first and then proves that the accessibility bus accepts a
 * connection; enabling only writes the property. The probe connection stays open between checks
 * and is shared by the whole process.
 */
#include "platform/linux/AtspiAccessibilityBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QUuid>

#include <mutex>

namespace sorvane::platform {

namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");

QDBusMessage call(QDBusMessage message) {
  return QDBusConnection::sessionBus().call(message, QDBus::Block, AtspiAccessibilityBus::kTimeoutMs);
}

bool busConnects() {
  const QDBusMessage reply =
      call(QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const QString address = reply.arguments().first().toString();
  if (address.isEmpty()) return false;
  // One connection, kept: a check made while it is up (to the same address) opens none.
  static std::mutex mutex;
  static QString connectedAddress;
  static const QString name = QStringLiteral("sorvane-a11y-probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::lock_guard lock(mutex);
  // The stored address alone is not enough: the bus may have gone since, so the named connection
  // must still be up.
  if (connectedAddress == address && QDBusConnection(name).isConnected()) return true;
  // Qt keeps connections by name, so the old one must be dropped before the name can be used for a
  // new address.
  QDBusConnection::disconnectFromBus(name);
  connectedAddress.clear();
  if (!QDBusConnection::connectToBus(address, name).isConnected()) {
    QDBusConnection::disconnectFromBus(name);
    return false;
  }
  connectedAddress = address;
  return true;
}

bool isEnabled() {
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
  get << kStatus << QStringLiteral("IsEnabled");
  const QDBusMessage reply = call(get);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // Properties.Get wraps its result in a D-Bus variant, which is unwrapped before the boolean is
  // read.
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

}  // namespace

bool AtspiAccessibilityBus::isReachableAndEnabled() {
  if (!QDBusConnection::sessionBus().isConnected()) return false;
  // The property comes first, so no probe connection is opened while accessibility is off.
  return isEnabled() && busConnects();
}

quillon::Expected<void, QString> AtspiAccessibilityBus::enable() {
  if (!QDBusConnection::sessionBus().isConnected())
    return quillon::unexpected(QStringLiteral("no session bus"));
  QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
  set << kStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
  const QDBusMessage reply = call(set);
  // A time-out also arrives as an error message, so it is reported here too.
  if (reply.type() == QDBusMessage::ErrorMessage) return quillon::unexpected(reply.errorMessage());
  return {};
}

}  // namespace sorvane::platform
