#pragma once
// Linux folders: application data lives in $XDG_DATA_HOME, or $HOME/.local/share when that is unset, empty or
// relative (the XDG base directory rules); no value when neither is usable.

#include "platform/PlatformFolders.h"

namespace sorvane::platform {

class XdgPlatformFolders final : public PlatformFolders {
 public:
  std::optional<QString> applicationSupportFolder() const override;
  QString homeFolder() const override;
};

}  // namespace sorvane::platform
