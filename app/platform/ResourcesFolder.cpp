/*
 * Follows the process's /proc link to its executable, then reduces "/opt/bin/../share/sorvane" to
 * "/opt/share/sorvane".
 */
#include "platform/ResourcesFolder.h"

#include <QDir>
#include <QFileInfo>

namespace sorvane::platform {

QString applicationResourcesFolder() {
  const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return QDir::cleanPath(QFileInfo(executable).absolutePath() + QStringLiteral("/../share/sorvane"));
}

}  // namespace sorvane::platform
