#pragma once
// The application's data folder in its install tree, <prefix>/share/sorvane beside <prefix>/bin: Info.plist, the
// cue sounds, the engine and its models, the open-source licence list. Found from the running executable, so it
// needs no QCoreApplication.
//
//   QDir(platform::applicationResourcesFolder()).filePath("Licenses.json")

#include <QString>

namespace sorvane::platform {

// Absolute and clean: <folder of the running executable>/../share/sorvane.
QString applicationResourcesFolder();

}  // namespace sorvane::platform
