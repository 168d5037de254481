/*
 * Plays the tray host on a D-Bus connection and then queries whatever registered with it. An
 * item's call lands in the adaptor, which passes one string to the watcher's list. Every later
 * read splits the newest string into a service and a path and makes a blocking call there.
 * Tooltip, icon and menu reads all start from one property fetch, and failures come back as empty
 * values, so a caller can poll until the item is ready.
 */
#include "StatusNotifierWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace sorvane::test {
namespace {

// Reads an icon pixmap array, a(iiay); true when one of its images has a width and data.
bool readPixmaps(const QDBusArgument& argument) {
  // Reads on to the end even after a hit: the tooltip reader goes on with the fields behind this
  // array, so the cursor has to be past it.
  bool any = false;
  argument.beginArray();
  while (!argument.atEnd()) {
    int width = 0;
    int height = 0;
    QByteArray data;
    argument.beginStructure();
    argument >> width >> height >> data;
    argument.endStructure();
    any = any || (width > 0 && !data.isEmpty());
  }
  argument.endArray();
  return any;
}

}  // namespace

StatusNotifierWatcher::StatusNotifierWatcher(QDBusConnection bus) : bus_(std::move(bus)) {
  // The adaptor is a child of this object, which deletes it, and registerObject exports child
  // adaptors by default.
  new StatusNotifierWatcherAdaptor(this);
  // The object goes up before the name, so an item that reacts to the name appearing already finds
  // the path. If the path is refused, the name is not requested.
  registered_ = bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this) &&
                bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
  bus_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
}

void StatusNotifierWatcher::addItem(const QString& item) { items_ << item; }

// QtDBus fills in the message argument itself; a caller on the bus passes only the string. From
// sender ":1.7", "/Item" is stored as ":1.7/Item".
void StatusNotifierWatcherAdaptor::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
  // An item may register by object path only; it then lives at the caller's unique name.
  watcher_->addItem(service.startsWith(QLatin1Char('/')) ? message.service() + service : service);
  emit StatusNotifierItemRegistered(service);
}

QString StatusNotifierWatcher::itemService() const {
  if (items_.isEmpty()) return {};
  const QString item = items_.last();
  // Bus names contain no slash, so the first one starts the path: ":1.7/Item" gives ":1.7" here
  // and "/Item" in itemPath().
  const int slash = item.indexOf(QLatin1Char('/'));
  return slash < 0 ? item : item.left(slash);
}

QString StatusNotifierWatcher::itemPath() const {
  if (items_.isEmpty()) return {};
  const QString item = items_.last();
  const int slash = item.indexOf(QLatin1Char('/'));
  return slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
}

// Blocks for up to two seconds; an error, a timeout or an empty reply gives an invalid QVariant.
QVariant StatusNotifierWatcher::itemProperty(const QString& name) const {
  QDBusMessage get = QDBusMessage::createMethodCall(itemService(), itemPath(),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QStringLiteral("org.kde.StatusNotifierItem") << name;
  const QDBusMessage reply = bus_.call(get, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  // Get wraps its result in a D-Bus variant, which is removed here.
  return reply.arguments().first().value<QDBusVariant>().variant();
}

QString StatusNotifierWatcher::toolTipTitle() const {
  // (s icon name, a(iiay) icon pixmaps, s title, s text)
  const QVariant value = itemProperty(QStringLiteral("ToolTip"));
  // QtDBus hands over a structure it has no type for as an undecoded QDBusArgument, to be read
  // field by field in order.
  if (!value.canConvert<QDBusArgument>()) return {};
  const QDBusArgument argument = value.value<QDBusArgument>();
  QString iconName;
  QString title;
  QString text;
  argument.beginStructure();
  argument >> iconName;
  (void)readPixmaps(argument);
  argument >> title >> text;
  argument.endStructure();
  return title;
}

bool StatusNotifierWatcher::hasIcon() const {
  if (!itemProperty(QStringLiteral("IconName")).toString().isEmpty()) return true;
  const QVariant pixmaps = itemProperty(QStringLiteral("IconPixmap"));
  if (!pixmaps.canConvert<QDBusArgument>()) return false;
  return readPixmaps(pixmaps.value<QDBusArgument>());
}

QList<QPair<int, QString>> StatusNotifierWatcher::menuEntries(int parent) const {
  const QString menuPath = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
  QList<QPair<int, QString>> entries;
  if (menuPath.isEmpty()) return entries;
  QDBusMessage layout = QDBusMessage::createMethodCall(itemService(), menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                       QStringLiteral("GetLayout"));
  // Depth 1 asks for the direct children only; a submenu's entries take another call with its id
  // as the parent.
  layout << parent << 1 << QStringList{QStringLiteral("label"), QStringLiteral("type")};
  const QDBusMessage reply = bus_.call(layout, QDBus::Block, 2000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return entries;
  // (u revision, (i id, a{sv} properties, av children))
  const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
  int id = 0;
  QVariantMap properties;
  root.beginStructure();
  root >> id >> properties;
  root.beginArray();
  while (!root.atEnd()) {
    QDBusVariant child;
    root >> child;
    const QDBusArgument item = child.variant().value<QDBusArgument>();
    int childId = 0;
    QVariantMap childProperties;
    item.beginStructure();
    item >> childId >> childProperties;
    // Leaves the entry without reading its own children.
    item.endStructure();
    if (childProperties.value(QStringLiteral("type")).toString() == QStringLiteral("separator")) continue;
    entries.append({childId, childProperties.value(QStringLiteral("label")).toString()});
  }
  root.endArray();
  root.endStructure();
  return entries;
}

bool StatusNotifierWatcher::clickMenuEntry(int id) const {
  const QString menuPath = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
  QDBusMessage event = QDBusMessage::createMethodCall(itemService(), menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                      QStringLiteral("Event"));
  event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
  // True means the item answered the call, not that the action behind the entry has finished.
  return bus_.call(event, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

}  // namespace sorvane::test
