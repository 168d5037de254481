#pragma once
// The reduce-motion preference from the desktop portal's Settings (org.freedesktop.portal.Settings on the session
// bus): "reduced-motion" of "org.freedesktop.appearance" (1: reduce), else, where the portal does not know it,
// GNOME's "enable-animations" of "org.gnome.desktop.interface" (false: reduce). Followed live through the portal's
// SettingChanged signal. The reads are asynchronous: until the first answer arrives (and without a portal) motion
// is not reduced. Main thread only.

#include "platform/MotionPreference.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <optional>

namespace sorvane::platform {

class PortalMotionPreference final : public QObject, public MotionPreference {
  Q_OBJECT
 public:
  explicit PortalMotionPreference(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  bool reducesMotion() const override;

 private slots:
  void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void read(const QString& group, const QString& key);
  void take(const QString& group, const QString& key, const QVariant& value);
  void update();

  QDBusConnection bus_;
  std::optional<bool> appearanceReduces_;  // none: not known to the portal (yet)
  std::optional<bool> gnomeAnimations_;
  bool reported_ = false;
};

}  // namespace sorvane::platform
