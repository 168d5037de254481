/*
 * Finds the .desktop entry for a window by its class. find() answers from a cache keyed by
 * instance and class; on a miss, search() tries file names first and file contents second, and
 * read() turns the chosen file into an id and a name. Failed searches are cached too, so an entry
 * installed later is not seen by the same object for that pair.
 */
#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace sorvane::platform {

namespace {

// The user's folder comes first, so its entries win over system ones. With both variables unset
// and home /home/u, the list is /home/u/.local/share/applications, /usr/local/share/applications,
// /usr/share/applications.
QStringList xdgApplicationFolders() {
  QStringList out;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
  out << home + QStringLiteral("/applications");
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) out << dir + QStringLiteral("/applications");
  return out;
}

// The value of `key` in the [Desktop Entry] group.
QString keyValue(const QList<QByteArray>& lines, const QByteArray& key) {
  bool inGroup = false;
  for (const QByteArray& raw : lines) {
    const QByteArray line = raw.trimmed();
    if (line.startsWith('[')) {
      inGroup = line == "[Desktop Entry]";
      // Other groups, such as actions, can have a Name of their own, so their lines must not be
      // looked at.
      continue;
    }
    if (!inGroup) continue;
    const int equals = line.indexOf('=');
    // The whole key must match, so "Name[de]" is not taken for "Name". The split is at the first
    // '=', which leaves later ones in the value.
    if (equals > 0 && line.left(equals).trimmed() == key) return QString::fromUtf8(line.mid(equals + 1).trimmed());
  }
  return {};
}

}  // namespace

DesktopEntries::DesktopEntries(QStringList folders)
    : folders_(folders.isEmpty() ? xdgApplicationFolders() : std::move(folders)) {}

std::optional<DesktopEntries::Entry> DesktopEntries::find(const QString& instance, const QString& windowClass) {
  // The separator keeps pairs apart: "ab" with "c" must not share a key with "a" and "bc".
  const QString key = instance + QLatin1Char('\n') + windowClass;
  if (auto it = known_.constFind(key); it != known_.constEnd()) return *it;
  std::optional<Entry> entry = search(instance, windowClass);
  known_.insert(key, entry);
  return entry;
}

std::optional<DesktopEntries::Entry> DesktopEntries::read(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QList<QByteArray> lines = file.read(1 << 20).split('\n');
  return Entry{QFileInfo(path).completeBaseName(), keyValue(lines, "Name")};
}

std::optional<DesktopEntries::Entry> DesktopEntries::search(const QString& instance, const QString& windowClass) const {
  QStringList names;
  // Instance "Navigator" and class "Firefox" give Navigator, Firefox, navigator, firefox, in that
  // order. A name with a slash is dropped because it would point outside the folder's own files.
  for (const QString& name : {instance, windowClass, instance.toLower(), windowClass.toLower()})
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !names.contains(name)) names << name;
  for (const QString& folder : folders_)
    for (const QString& name : names)
      if (QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral(".desktop")))
        if (auto entry = read(folder + QLatin1Char('/') + name + QStringLiteral(".desktop"))) return entry;
  // An entry without StartupWMClass yields an empty value, which would match an empty class.
  if (windowClass.isEmpty()) return std::nullopt;
  for (const QString& folder : folders_) {
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
      QFile f(folder + QLatin1Char('/') + file);
      if (!f.open(QIODevice::ReadOnly)) continue;
      if (keyValue(f.read(1 << 20).split('\n'), "StartupWMClass") == windowClass)
        return read(folder + QLatin1Char('/') + file);
    }
  }
  return std::nullopt;
}

}  // namespace sorvane::platform
