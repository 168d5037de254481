#pragma once
// Linux folders: application data lives in $XDG_DATA_HOME, or $HOME/.local/share when that is unset, empty or
// relative (the XDG base directory rules); no value when neither is usable. Runtime files live in $XDG_RUNTIME_DIR,
// when it is set to an absolute path (no fallback: the rules give none that is private to the user).

#include "platform/PlatformFolders.h"

namespace sorvane::platform {

class XdgPlatformFolders final : public PlatformFolders {
 public:
  std::optional<QString> applicationSupportFolder() const override;
  QString homeFolder() const override;
  std::optional<QString> runtimeFolder() const override;
};

}  // namespace sorvane::platform
