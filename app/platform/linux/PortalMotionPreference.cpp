#include "platform/linux/PortalMotionPreference.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace sorvane::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");
constexpr int kTimeoutMs = 2000;

// The portal's older Read wraps the value in a second variant; ReadOne does not.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

}  // namespace

PortalMotionPreference::PortalMotionPreference(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  if (!bus_.isConnected()) return;
  // The slot's QDBusVariant must be a registered type before the slot is connected: Qt reads the slot's signature
  // at connect time, and with the type still unknown it receives every SettingChanged and delivers none.
  qRegisterMetaType<QDBusVariant>();
  bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
               SLOT(settingChanged(QString, QString, QDBusVariant)));
  read(kAppearance, kReducedMotion);
  read(kGnomeInterface, kEnableAnimations);
}

bool PortalMotionPreference::reducesMotion() const {
  if (appearanceReduces_) return *appearanceReduces_;
  if (gnomeAnimations_) return !*gnomeAnimations_;
  return false;
}

void PortalMotionPreference::read(const QString& group, const QString& key) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  call << group << key;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
    watcher->deleteLater();
    const QDBusPendingReply<QVariant> reply = *watcher;
    if (reply.isError()) return;  // not known to this portal, or no portal: the other source, else no reduction
    take(group, key, reply.value());
  });
}

void PortalMotionPreference::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  take(group, key, value.variant());
}

void PortalMotionPreference::take(const QString& group, const QString& key, const QVariant& value) {
  const QVariant plain = unwrap(value);
  if (group == kAppearance && key == kReducedMotion) {
    bool ok = false;
    const uint reduced = plain.toUInt(&ok);
    if (!ok) return;
    appearanceReduces_ = reduced == 1;
  } else if (group == kGnomeInterface && key == kEnableAnimations) {
    if (!plain.canConvert<bool>()) return;
    gnomeAnimations_ = plain.toBool();
  } else {
    return;
  }
  update();
}

void PortalMotionPreference::update() {
  if (onChange) onChange();
}

}  // namespace sorvane::platform
