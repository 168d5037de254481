#pragma once
// A desktop portal's Settings interface for tests, on a given D-Bus connection: answers Read from the values the
// test sets (double-wrapped, as the portal's Read does; a missing value answers NotFound) and emits SettingChanged
// when the test changes one.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

namespace sorvane::test {

class FakeSettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  explicit FakeSettingsPortal(QDBusConnection bus);
  ~FakeSettingsPortal() override;

  bool isRegistered() const { return registered_; }
  // Sets a value; with `announce`, also emits SettingChanged.
  void set(const QString& group, const QString& key, const QVariant& value, bool announce = true);

 public slots:
  QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message);

 signals:
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  QDBusConnection bus_;
  QMap<QPair<QString, QString>, QVariant> values_;
  bool registered_ = false;
};

}  // namespace sorvane::test
