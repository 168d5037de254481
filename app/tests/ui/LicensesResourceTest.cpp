// The acknowledgements as the build tree holds them: Licenses.json decodes, every entry's licence text is there, so is
// every common licence text an entry lists under "commonLicenses", and each one that its text refers to under
// /usr/share/common-licenses/ is among them (a link such as GPL as the file it points to; the LGPL-3 with the GPL-3);
// and every shared library the built Sorvane and parlet load (and the Qt plugins Sorvane loads: the X11 platform, its
// GL integrations, SVG pictures and icons, TLS) belongs to an entry: a Debian package (ldd, dpkg -S) whose source
// package an entry lists under "debianSources", or a file an entry lists under "libraries". A new dependency without
// an entry fails here; tools/licenses/make_licenses.py adds one.
#include "src/ui/settings/OSSLicenseEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

const QString kShare = QStringLiteral(SORVANE_TEST_SHARE_DIR);

struct Output {
  int exitCode = -1;
  QString out;
};

Output run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

// What the entries say they cover.
struct Coverage {
  QSet<QString> debianSources;
  QSet<QString> libraries;
};

Coverage coverage() {
  QFile file(QDir(kShare).filePath(QStringLiteral("Licenses.json")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  Coverage c;
  for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
    for (const QJsonValue& v : entry.toObject().value(QStringLiteral("debianSources")).toArray())
      c.debianSources.insert(v.toString());
    for (const QJsonValue& v : entry.toObject().value(QStringLiteral("libraries")).toArray())
      c.libraries.insert(v.toString());
  }
  return c;
}

// The programs and plugins whose libraries must be acknowledged, with the plugins themselves.
QStringList loadedFiles() {
  QStringList files = {QStringLiteral(SORVANE_TEST_SORVANE), QStringLiteral(SORVANE_TEST_PARLET)};
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath));
  // Of a folder with a filter, only that plugin; else all of it.
  const std::pair<const char*, const char*> folders[] = {
      {"platforms", "libqxcb.so"}, {"xcbglintegrations", "*.so"}, {"imageformats", "libqsvg.so"},
      {"iconengines", "*.so"},     {"tls", "*.so"}};
  for (const auto& [folder, filter] : folders) {
    const QDir dir(plugins.filePath(QString::fromLatin1(folder)));
    for (const QFileInfo& plugin : dir.entryInfoList({QString::fromLatin1(filter)}, QDir::Files))
      files << plugin.absoluteFilePath();
  }
  return files;
}

// Every path ldd resolves for `files`; the names it cannot resolve go to `missing`.
QSet<QString> sharedLibraries(const QStringList& files, QStringList& missing) {
  static const QRegularExpression resolved(QStringLiteral(R"(^\s*(\S+)\s+=>\s+(/\S+)\s+\()"));
  static const QRegularExpression direct(QStringLiteral(R"(^\s*(/\S+)\s+\()"));
  static const QRegularExpression notFound(QStringLiteral(R"(^\s*(\S+)\s+=>\s+not found)"));
  QSet<QString> libraries;
  for (const QString& file : files) {
    const Output ldd = run(QStringLiteral("ldd"), {file});
    EXPECT_EQ(ldd.exitCode, 0) << file.toStdString();
    for (const QString& line : ldd.out.split(QLatin1Char('\n'))) {
      if (auto m = resolved.match(line); m.hasMatch()) libraries.insert(m.captured(2));
      else if (auto d = direct.match(line); d.hasMatch()) libraries.insert(d.captured(1));
      else if (auto n = notFound.match(line); n.hasMatch()) missing << n.captured(1) + QStringLiteral(" of ") + file;
    }
  }
  return libraries;
}

// The paths under which dpkg may know a file: as given and canonical, each with and without the /usr prefix.
QStringList dpkgNames(const QString& path) {
  QStringList names;
  for (const QString& p : {path, QFileInfo(path).canonicalFilePath()}) {
    if (p.isEmpty()) continue;
    names << p;
    if (p.startsWith(QLatin1String("/usr/"))) names << p.mid(4);
    else names << QStringLiteral("/usr") + p;
  }
  names.removeDuplicates();
  return names;
}

// The resource names an entry lists under "commonLicenses".
QStringList listedCommonLicences(const QString& id) {
  QFile file(QDir(kShare).filePath(QStringLiteral("Licenses.json")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
    if (entry.toObject().value(QStringLiteral("id")).toString() != id) continue;
    QStringList names;
    for (const QJsonValue& v : entry.toObject().value(QStringLiteral("commonLicenses")).toArray())
      names << v.toString();
    return names;
  }
  return {};
}

// The files under /usr/share/common-licenses/ that `text` refers to ("GPL-2", "{MPL-1.1,GPL-2}"), each by the name
// of the file a link points to.
QStringList commonLicencesReferredTo(const QString& text) {
  static const QRegularExpression reference(
      QStringLiteral(R"(/usr/share/common-licenses/(\{[^}]*\}|[A-Za-z0-9.+-]*[A-Za-z0-9+]))"));
  QStringList names;
  for (auto it = reference.globalMatch(text); it.hasNext();) {
    QString group = it.next().captured(1);
    group.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    for (const QString& name : group.split(QLatin1Char(','))) {
      const QFileInfo info(QStringLiteral("/usr/share/common-licenses/") + name.trimmed());
      names << (info.exists() ? QFileInfo(info.canonicalFilePath()).fileName() : name.trimmed());
    }
  }
  names.removeDuplicates();
  return names;
}

TEST(LicensesResource, DecodesAndEveryLicenceTextIsThere) {
  const QList<OSSLicenseEntry> entries = OSSLicenseEntry::loadAll(kShare);
  int commonLicences = 0;
  ASSERT_FALSE(entries.isEmpty()) << "no decodable Licenses.json in " << kShare.toStdString();
  QSet<QString> ids;
  for (const OSSLicenseEntry& entry : entries) {
    EXPECT_FALSE(ids.contains(entry.id)) << "two entries " << entry.id.toStdString();
    ids.insert(entry.id);
    for (const QString* field : {&entry.name, &entry.copyright, &entry.licenseType})
      EXPECT_FALSE(field->trimmed().isEmpty()) << entry.id.toStdString();
    const std::optional<QString> text = entry.licenseText(kShare);
    EXPECT_TRUE(text && !text->isEmpty()) << entry.id.toStdString() << ": " << entry.licenseFile.toStdString();

    const QStringList listed = listedCommonLicences(entry.id);
    commonLicences += listed.size();
    for (const QString& file : listed)
      EXPECT_GT(QFileInfo(QDir(kShare).filePath(file)).size(), 1000)
          << entry.id.toStdString() << ": " << file.toStdString();
    for (const QString& name : commonLicencesReferredTo(text.value_or(QString())))
      EXPECT_TRUE(listed.contains(QStringLiteral("licenses/common-licenses/") + name))
          << entry.id.toStdString() << " refers to " << name.toStdString() << " and does not list it";
    if (listed.contains(QStringLiteral("licenses/common-licenses/LGPL-3"))) {  // which adds permissions to the GPL-3
      EXPECT_TRUE(listed.contains(QStringLiteral("licenses/common-licenses/GPL-3"))) << entry.id.toStdString();
    }
  }
  EXPECT_GT(commonLicences, 0) << "the Debian texts refer to common licences";
  for (const char* required : {"parakeet", "silero-vad", "onnxruntime"})
    EXPECT_TRUE(ids.contains(QString::fromLatin1(required))) << required;
}

TEST(LicensesResource, EveryLoadedLibraryHasAnEntry) {
  const Coverage covered = coverage();
  ASSERT_FALSE(covered.debianSources.isEmpty());
  QStringList missing;
  const QStringList files = loadedFiles();
  QSet<QString> libraries = sharedLibraries(files, missing);
  EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
  for (const QString& file : files.mid(2)) libraries.insert(file);  // the plugins themselves
  ASSERT_GT(libraries.size(), 10);

  // Library → binary package, in one dpkg call for all names.
  QStringList queries;
  for (const QString& library : libraries) queries << dpkgNames(library);
  const Output owners = run(QStringLiteral("dpkg"), QStringList{QStringLiteral("-S")} + queries);
  QMap<QString, QString> packageOfPath;
  for (const QString& line : owners.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype colon = line.indexOf(QLatin1String(": "));
    if (colon < 0) continue;
    for (const QString& package : line.left(colon).split(QStringLiteral(", ")))
      packageOfPath.insert(line.mid(colon + 2), package.section(QLatin1Char(':'), 0, 0));
  }
  QMap<QString, QString> packageOfLibrary;
  QStringList unowned;
  for (const QString& library : libraries) {
    for (const QString& name : dpkgNames(library)) {
      if (packageOfPath.contains(name)) {
        packageOfLibrary.insert(library, packageOfPath.value(name));
        break;
      }
    }
    if (!packageOfLibrary.contains(library) && !covered.libraries.contains(QFileInfo(library).fileName()))
      unowned << library;
  }
  EXPECT_TRUE(unowned.isEmpty()) << "from no package and listed by no entry: "
                                 << unowned.join(QStringLiteral(", ")).toStdString();

  // Binary package → source package.
  QStringList packages = packageOfLibrary.values();
  packages.removeDuplicates();
  const Output sources = run(QStringLiteral("dpkg-query"),
                             QStringList{QStringLiteral("-W"), QStringLiteral("-f"),
                                         QStringLiteral("${binary:Package}\\t${source:Package}\\n")} +
                                 packages);
  QMap<QString, QString> sourceOf;
  for (const QString& line : sources.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList parts = line.split(QLatin1Char('\t'));
    if (parts.size() == 2) sourceOf.insert(parts[0].section(QLatin1Char(':'), 0, 0), parts[1].isEmpty() ? parts[0] : parts[1]);
  }
  QStringList unacknowledged;
  for (auto it = packageOfLibrary.cbegin(); it != packageOfLibrary.cend(); ++it) {
    const QString source = sourceOf.value(it.value());
    if (!covered.debianSources.contains(source))
      unacknowledged << QStringLiteral("%1 (package %2, source %3)").arg(it.key(), it.value(), source);
  }
  EXPECT_TRUE(unacknowledged.isEmpty()) << "no entry for: " << unacknowledged.join(QStringLiteral("; ")).toStdString();
}

}  // namespace
}  // namespace sorvane
