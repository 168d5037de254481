// GIO names a struct member "signals", which Qt defines as a keyword: GIO comes first.
#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include "HalvoHtmlView/DesktopEntryLauncher.h"

#include <QProcess>

#include <memory>

namespace halvo {
namespace {

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};

// For strings the caller owns: copies and frees them. fromUtf8 below is for strings that still
// belong to GIO and must not be freed here.
QString takeString(gchar* text) {
  const QString result = text ? QString::fromUtf8(text) : QString();
  g_free(text);
  return result;
}

QString fromUtf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

bool isFileOrUrlCode(const QString& word) {
  return word == QLatin1String("%f") || word == QLatin1String("%F") || word == QLatin1String("%u") ||
         word == QLatin1String("%U");
}

// Field codes inside a word: %% is a percent sign, %c the name, %k the file, anything else is dropped.
QString expandWord(const QString& word, const DesktopEntryLauncher::Entry& entry) {
  QString out;
  for (qsizetype i = 0; i < word.size(); ++i) {
    // A percent sign at the very end has no code after it and is kept. With the name Notes,
    // --title=%c%% becomes --title=Notes%.
    if (word[i] != u'%' || i + 1 >= word.size()) {
      out += word[i];
      continue;
    }
    const QChar code = word[++i];
    if (code == u'%') out += u'%';
    else if (code == u'c') out += entry.name;
    else if (code == u'k') out += entry.filePath;
  }
  return out;
}

}  // namespace

// Slashes and spaces are refused, so an id cannot carry a path. An empty id is refused as well.
bool DesktopEntryLauncher::isDesktopFileId(const QString& id) {
  if (id.isEmpty()) return false;
  for (const QChar c : id) {
    const bool asciiLetterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (!asciiLetterOrDigit && c != u'.' && c != u'_' && c != u'-') return false;
  }
  return true;
}

std::optional<DesktopEntryLauncher::Entry> DesktopEntryLauncher::find(const QString& id) {
  if (!isDesktopFileId(id)) return std::nullopt;
  const QByteArray desktopId = (id + QStringLiteral(".desktop")).toUtf8();
  // Released on return, which is why the entry holds copies of all its strings.
  std::unique_ptr<GDesktopAppInfo, GObjectDeleter<GDesktopAppInfo>> info(g_desktop_app_info_new(desktopId.constData()));
  if (!info) return std::nullopt;
  Entry entry;
  entry.filePath = fromUtf8(g_desktop_app_info_get_filename(info.get()));
  entry.exec = takeString(g_desktop_app_info_get_string(info.get(), "Exec"));
  entry.name = fromUtf8(g_app_info_get_name(G_APP_INFO(info.get())));
  entry.icon = takeString(g_desktop_app_info_get_string(info.get(), "Icon"));
  return entry;
}

// Splits Exec into words first and expands the codes afterwards, so a name or path with spaces
// stays one argument. For the Exec line app %U --new and the arguments a and b, the result is app
// a b --new; without a file or URL code, a and b go to the end.
HalvoExpected<QStringList> DesktopEntryLauncher::commandLine(const Entry& entry, const QStringList& arguments) {
  const QByteArray exec = entry.exec.toUtf8();
  gint argc = 0;
  gchar** argv = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(exec.constData(), &argc, &argv, &error)) {
    const QString message = QStringLiteral("Exec of %1 cannot be split: %2")
                                .arg(entry.filePath, error ? QString::fromUtf8(error->message) : QString());
    g_clear_error(&error);
    return fail(HalvoError::initError(HalvoError::kCode, message));
  }
  QStringList words;
  for (gint i = 0; i < argc; ++i) words << QString::fromUtf8(argv[i]);
  g_strfreev(argv);

  QStringList command;
  bool argumentsPlaced = false;
  for (const QString& word : words) {
    if (isFileOrUrlCode(word)) {
      // Only the first such code receives the arguments; later ones vanish, so nothing is passed
      // twice.
      if (!argumentsPlaced) command << arguments;
      argumentsPlaced = true;
    } else if (word == QLatin1String("%i")) {
      // Handled here and not in expandWord because it yields two words, or none without an icon.
      if (!entry.icon.isEmpty()) command << QStringLiteral("--icon") << entry.icon;
    } else {
      command << expandWord(word, entry);
    }
  }
  if (!argumentsPlaced) command << arguments;
  // An Exec of just %f with no arguments ends up here, for example. The check also guarantees
  // launch a first element to take.
  if (command.isEmpty() || command.first().isEmpty()) {
    return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Exec of %1 is empty").arg(entry.filePath)));
  }
  return command;
}

// The program is started directly with an argument list, with no shell in between, so special
// characters in the arguments keep their literal form. The value returned is the process id; it
// says that the program started, not how it ended.
HalvoExpected<qint64> DesktopEntryLauncher::launch(const Entry& entry, const QStringList& arguments) {
  auto command = commandLine(entry, arguments);
  if (!command) return fail(command.error());
  const QString program = command->takeFirst();
  qint64 pid = 0;
  if (!QProcess::startDetached(program, *command, QString(), &pid)) {
    return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("cannot start %1").arg(program)));
  }
  return pid;
}

}  // namespace halvo
