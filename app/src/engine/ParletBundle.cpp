/*
 * Looks for the engine and its models by trying candidate paths in a fixed order and returning the
 * first that exists, cleaned. Only existence is tested, so a path that is returned may still fail
 * to run or load.
 */
#include "src/engine/ParletBundle.h"

#include "platform/ResourcesFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace sorvane::engine {

namespace {

// Any file-system entry counts, file or folder (a dangling link does not).
bool exists(const QString& path) { return QFileInfo::exists(path); }

}  // namespace

ParletBundle ParletBundle::running() {
  return {platform::applicationResourcesFolder(), QCoreApplication::applicationDirPath()};
}

EngineResult<QString> ParletBundle::engineBinaryPath() const {
  QStringList candidates;
  // An empty folder adds no candidates; joined with "/parlet" it would name an entry in the root
  // of the file system.
  if (!resourcesFolder.isEmpty())
    candidates << resourcesFolder + QStringLiteral("/parlet") << resourcesFolder + QStringLiteral("/parlet-v100/parlet");
  if (!executableFolder.isEmpty()) candidates << executableFolder + QStringLiteral("/parlet");
  for (const QString& path : candidates)
    if (exists(path)) return QDir::cleanPath(path);
  return engineFailure(DictationAppError::modelLoadFailed(QStringLiteral("parlet binary not found in bundle")));
}

EngineResult<QString> ParletBundle::modelsDirectoryPath() const {
  // The executable's folder is no fallback here, so without a resources folder the lookup fails at
  // once.
  if (!resourcesFolder.isEmpty()) {
    for (const QString& path : {resourcesFolder + QStringLiteral("/models"),
                                resourcesFolder + QStringLiteral("/parlet-v100/models")})
      if (exists(path)) return QDir::cleanPath(path);
  }
  return engineFailure(DictationAppError::modelLoadFailed(QStringLiteral("models directory not found in bundle")));
}

}  // namespace sorvane::engine
