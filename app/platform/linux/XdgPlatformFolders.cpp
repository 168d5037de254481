/*
 * Looks up the data and runtime folders in the environment on each call, accepting only absolute
 * paths, and shares one stateless instance through systemFolders().
 */
#include "platform/linux/XdgPlatformFolders.h"

#include <QDir>
#include <QtGlobal>

namespace sorvane::platform {

std::optional<QString> XdgPlatformFolders::applicationSupportFolder() const {
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  // HOME is read directly because QDir::homePath() falls back to the root folder when it is unset,
  // which would hide the missing value.
  const QString home = qEnvironmentVariable("HOME");
  if (!home.isEmpty() && QDir::isAbsolutePath(home)) return QDir::cleanPath(home + "/.local/share");
  return std::nullopt;
}

QString XdgPlatformFolders::homeFolder() const {
  return QDir::homePath();
}

std::optional<QString> XdgPlatformFolders::runtimeFolder() const {
  const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return std::nullopt;
}

const PlatformFolders& systemFolders() {
  static const XdgPlatformFolders folders;
  return folders;
}

}  // namespace sorvane::platform
