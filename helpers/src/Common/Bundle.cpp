/*
 * Finds the running program's bundle folder from its real path and derives the property list and
 * program paths from that folder by text alone. The disk is consulted only to resolve the running
 * executable, read an entry and check that the named program exists.
 */
#include "Common/Bundle.h"

#include "platform/linux/PlistBundleInfo.h"

#include <QDir>
#include <QFileInfo>

namespace halvo {

// cleanPath() drops a trailing slash, so "/X/A.app/" still passes the suffix test for ".app".
Bundle::Bundle(QString bundlePath) : bundlePath_(QDir::cleanPath(std::move(bundlePath))) {}

QString Bundle::executableRealPath() {
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString Bundle::bundlePathForExecutable(const QString& executablePath) {
  const QString exe = QDir::cleanPath(executablePath);
  const QString binDir = QFileInfo(exe).path();
  const QString contents = QFileInfo(binDir).path();
  const QString bundle = QFileInfo(contents).path();
  // "/opt/A.app/Contents/bin/a" gives "/opt/A.app", while "/usr/bin/a" gives "/usr/bin"; a folder
  // named just ".app" doesn't count as a bundle.
  if (QFileInfo(binDir).fileName() == u"bin" && QFileInfo(contents).fileName() == u"Contents" &&
      bundle.endsWith(QStringLiteral(".app")) && QFileInfo(bundle).fileName() != u".app") {
    return bundle;
  }
  return binDir;
}

const Bundle& Bundle::main() {
  static const Bundle bundle(bundlePathForExecutable(executableRealPath()));
  return bundle;
}

bool Bundle::isApplicationBundle() const {
  return bundlePath_.endsWith(QStringLiteral(".app"));
}

QString Bundle::infoPlistPath() const {
  return bundlePath_ + QStringLiteral("/Contents/Info.plist");
}

QVariant Bundle::infoValue(const QString& key) const {
  return sorvane::platform::PlistBundleInfo(infoPlistPath()).infoValue(key);
}

HalvoExpected<QString> Bundle::executablePath() const {
  const QVariant name = infoValue(kExecutableKey);
  const QString text = name.typeId() == QMetaType::QString ? name.toString() : QString();
  // The name is appended to a path below, so a slash or a dot entry could lead out of
  // Contents/bin. An entry that isn't text became empty above and fails here too.
  if (text.isEmpty() || text.contains(u'/') || text == u"." || text == u"..") {
    return fail(HalvoError::initError(HalvoError::kCode,
                                      QStringLiteral("No usable CFBundleExecutable in %1").arg(infoPlistPath())));
  }
  const QString path = bundlePath_ + QStringLiteral("/Contents/bin/") + text;
  if (!QFileInfo(path).isFile()) {
    return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("No program at %1").arg(path)));
  }
  return path;
}

}  // namespace halvo
