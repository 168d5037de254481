/*
 * Writes, removes and checks the desktop entry that starts a program at login.
 * registerApplication() builds the text through entryText() and execValue(), and isRegistered()
 * rebuilds the same Exec= value to compare it with the one on disk, so writing and checking share
 * one quoting path. The registration state is not cached: isRegistered() reads the file anew on
 * each call, so a change made from outside shows at the next check.
 */
#include "platform/linux/XdgAutostartLoginItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <optional>

namespace sorvane::platform {

namespace {

// Characters that make an argument need quoting in Exec=.
bool isReserved(QChar c) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  return reserved.contains(c);
}

// Doubles a percent sign, puts a backslash before a double quote, backtick, dollar sign or
// backslash, and adds outer quotes when a reserved character occurs. For example /opt/My App/50%
// becomes "/opt/My App/50%%".
QString quoteArgument(const QString& arg) {
  QString escaped;
  // An empty argument has to become a pair of quotes, or it would vanish when execValue() joins
  // the arguments with spaces.
  bool needsQuotes = arg.isEmpty();
  for (QChar c : arg) {
    if (isReserved(c)) needsQuotes = true;
    if (c == QLatin1Char('%')) {
      escaped += QStringLiteral("%%");  // a literal percent sign, not a field code
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      escaped += QLatin1Char('\\');
    escaped += c;
  }
  if (!needsQuotes) return escaped;
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The escapes of a string value, applied after quoting.
QString escapeStringValue(const QString& value) {
  QString out;
  for (QChar c : value) {
    // Doubles the backslashes that quoteArgument() added: the argument a$b is first "a\$b" and
    // ends up as "a\\$b".
    if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
    else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
    else out += c;
  }
  return out;
}

}  // namespace

XdgAutostartLoginItems XdgAutostartLoginItems::forCurrentUser() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  return XdgAutostartLoginItems(config + QStringLiteral("/autostart"), QCoreApplication::applicationFilePath());
}

QString XdgAutostartLoginItems::entryPath() const { return folder_ + QLatin1Char('/') + kFileName; }

QString XdgAutostartLoginItems::execValue(const QStringList& argv) {
  QStringList quoted;
  for (const QString& arg : argv) quoted << quoteArgument(arg);
  return escapeStringValue(quoted.join(QLatin1Char(' ')));
}

QString XdgAutostartLoginItems::entryText(const QString& executable) {
  // The path goes in with a single arg() call, so a percent sign in it is not taken for another
  // placeholder.
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Sorvane\n"
             "Comment=Dictation\n"
             "Exec=%1\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(execValue({executable}));
}

quillon::Expected<void, QString> XdgAutostartLoginItems::registerApplication() {
  if (!QDir().mkpath(folder_)) return quillon::unexpected(QStringLiteral("cannot create ") + folder_);
  // QSaveFile replaces the entry only in commit(), which also fails after an earlier write error;
  // that is why the result of write() is not looked at.
  QSaveFile file(entryPath());
  if (!file.open(QIODevice::WriteOnly)) return quillon::unexpected(file.errorString());
  file.write(entryText(executable_).toUtf8());
  if (!file.commit()) return quillon::unexpected(file.errorString());
  return {};
}

quillon::Expected<void, QString> XdgAutostartLoginItems::unregisterApplication() {
  QFile file(entryPath());
  // An entry that is already absent counts as success, so the call can be repeated.
  if (!file.exists()) return {};
  if (!file.remove()) return quillon::unexpected(file.errorString());
  return {};
}

bool XdgAutostartLoginItems::isRegistered() const {
  QFile file(entryPath());
  if (!file.open(QIODevice::ReadOnly)) return false;
  bool inMainGroup = false;
  std::optional<QString> exec;
  bool hidden = false;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Other groups may hold an Exec key too, and theirs must not count.
      inMainGroup = line == QStringLiteral("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if (key == QStringLiteral("Exec")) exec = value;
    else if (key == QStringLiteral("Hidden")) hidden = value == QStringLiteral("true");
  }
  // The escaped text is compared as it stands, so an entry that runs the same program with
  // different quoting or extra arguments counts as not registered.
  return exec && *exec == execValue({executable_}) && !hidden;
}

}  // namespace sorvane::platform
