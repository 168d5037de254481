/*
 * Puts a settings store on a D-Bus connection under the desktop portal's name and path. The test
 * fills the map through set(), which can also signal the change, and Read answers clients from
 * that map.
 */
#include "FakeSettingsPortal.h"

namespace sorvane::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
}  // namespace

FakeSettingsPortal::FakeSettingsPortal(QDBusConnection bus) : bus_(std::move(bus)) {
  // The object goes first, so a client that sees the name appear can already call it.
  registered_ = bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                bus_.registerService(kService);
}

FakeSettingsPortal::~FakeSettingsPortal() {
  bus_.unregisterService(kService);
  bus_.unregisterObject(kPath);
}

void FakeSettingsPortal::set(const QString& group, const QString& key, const QVariant& value, bool announce) {
  values_[{group, key}] = value;
  if (announce) emit SettingChanged(group, key, QDBusVariant(value));
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key, const QDBusMessage& message) {
  const auto found = values_.constFind({group, key});
  if (found == values_.constEnd()) {
    message.setDelayedReply(true);  // the error below is the reply
    bus_.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                       QStringLiteral("Requested setting not found")));
    // Not sent to the caller: with the reply marked as delayed, Qt does not answer with the return
    // value.
    return {};
  }
  return QDBusVariant(QVariant::fromValue(QDBusVariant(*found)));
}

}  // namespace sorvane::test
