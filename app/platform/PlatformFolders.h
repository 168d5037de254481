#pragma once
// Where the platform keeps per-user files.
// Thread-safety: implementations read the environment only; any thread may call them.

#include <QString>

#include <optional>

namespace sorvane::platform {

class PlatformFolders {
 public:
  virtual ~PlatformFolders() = default;
  // The user's folder for application data (an absolute path), or no value when the platform names none.
  virtual std::optional<QString> applicationSupportFolder() const = 0;
  // The user's home folder (an absolute path).
  virtual QString homeFolder() const = 0;
  // The user's private folder for runtime files (sockets, pid files), or no value when the platform names none.
  virtual std::optional<QString> runtimeFolder() const = 0;
};

// The folders of the running system ($XDG_DATA_HOME, $HOME, $XDG_RUNTIME_DIR).
const PlatformFolders& systemFolders();

}  // namespace sorvane::platform
