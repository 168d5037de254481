#pragma once
// Where the local engine and its model folder are installed. The application's data folder (share/sorvane, which
// also holds Info.plist) stands for the bundle's resources, and the folder of the application's own executable
// (bin/) for the bundle's executable folder.

#include "src/engine/SpeechEngine.h"

#include <QString>

namespace sorvane::engine {

struct ParletBundle {
  QString resourcesFolder;   // <prefix>/share/sorvane; empty: none
  QString executableFolder;  // <prefix>/bin

  // The running application: <folder of the executable>/../share/sorvane and the executable's folder.
  static ParletBundle running();

  // The first that exists: <resources>/parlet, <resources>/parlet-v100/parlet, <executable folder>/parlet.
  // Otherwise DictationAppError::modelLoadFailed "parlet binary not found in bundle".
  EngineResult<QString> engineBinaryPath() const;
  // The first that exists: <resources>/models, <resources>/parlet-v100/models.
  // Otherwise DictationAppError::modelLoadFailed "models directory not found in bundle".
  EngineResult<QString> modelsDirectoryPath() const;
};

}  // namespace sorvane::engine
