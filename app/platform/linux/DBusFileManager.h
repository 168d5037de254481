#pragma once
// The desktop's file manager over the session bus (org.freedesktop.FileManager1.ShowItems, at most 3 s); without
// such a file manager the folder opens through xdg-open. Main thread only.

#include "platform/FileManager.h"

namespace sorvane::platform {

class DBusFileManager final : public FileManager {
 public:
  void showItem(const QString& path) override;
};

}  // namespace sorvane::platform
