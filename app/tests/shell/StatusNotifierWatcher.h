#pragma once
// A StatusNotifierWatcher for tests, on a given D-Bus connection: items register with it as with a desktop's
// tray host, and the test reads their icon, tooltip and menu and clicks menu entries.

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

namespace sorvane::test {

class StatusNotifierWatcher : public QObject {
  Q_OBJECT
 public:
  explicit StatusNotifierWatcher(QDBusConnection bus);
  ~StatusNotifierWatcher() override;

  bool isRegistered() const { return registered_; }
  QStringList items() const { return items_; }
  void addItem(const QString& item);

  // The registered item's service and object path ("<service>/<path>" or a plain service name, as registered).
  QString itemService() const;
  QString itemPath() const;
  QDBusConnection bus() const { return bus_; }

  // Reads one property of the item's org.kde.StatusNotifierItem interface.
  QVariant itemProperty(const QString& name) const;
  // The tooltip's title text.
  QString toolTipTitle() const;
  // True when the item shows an icon (by name or by pixmaps).
  bool hasIcon() const;
  // The labels of the item's menu (top level, or the submenu `parent`; separators left out), and their ids.
  QList<QPair<int, QString>> menuEntries(int parent = 0) const;
  // Sends a click on a menu entry.
  bool clickMenuEntry(int id) const;

 private:
  QDBusConnection bus_;
  bool registered_ = false;
  QStringList items_;
};

class StatusNotifierWatcherAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
 public:
  explicit StatusNotifierWatcherAdaptor(StatusNotifierWatcher* watcher)
      : QDBusAbstractAdaptor(watcher), watcher_(watcher) {}
  QStringList registeredItems() const { return watcher_->items(); }
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  StatusNotifierWatcher* watcher_;
};

}  // namespace sorvane::test
