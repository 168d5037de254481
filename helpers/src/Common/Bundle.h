#pragma once
// Application bundles of the helper suite: a folder "<Name>.app" with
//   Contents/Info.plist                        the information dictionary (CFBundleExecutable, CFBundleIdentifier...)
//   Contents/bin/<CFBundleExecutable>          the program
// The main bundle is found from the real path of the running executable: "<X>/<Name>.app/Contents/bin/<exe>" is in
// the bundle "<X>/<Name>.app"; any other executable's bundle path is the folder that holds it.
//
// Thread-safety: a Bundle is immutable; main() is created once, under a thread-safe initialisation.

#include "Common/HalvoError.h"

#include <QString>
#include <QVariant>

namespace halvo {

class Bundle {
 public:
  static inline const QString kExecutableKey = QStringLiteral("CFBundleExecutable");
  static inline const QString kIdentifierKey = QStringLiteral("CFBundleIdentifier");

  explicit Bundle(QString bundlePath);

  // The bundle of the running program.
  static const Bundle& main();
  // The real path of the running executable (/proc/self/exe resolved).
  static QString executableRealPath();
  // The bundle path for an executable's real path, by the rule above.
  static QString bundlePathForExecutable(const QString& executablePath);

  const QString& bundlePath() const { return bundlePath_; }
  // True when the path ends in ".app".
  bool isApplicationBundle() const;
  QString infoPlistPath() const;
  // An entry of Contents/Info.plist (read on each call); invalid when the file or the entry is missing.
  QVariant infoValue(const QString& key) const;
  // Contents/bin/<CFBundleExecutable>. Fails when the entry is missing, names anything but a plain file name, or
  // no file is there.
  HalvoExpected<QString> executablePath() const;

 private:
  QString bundlePath_;
};

}  // namespace halvo
