#pragma once
// The desktop's file manager, as far as the application uses it: showing the user one file. Main thread only.

#include <QString>

namespace sorvane::platform {

class FileManager {
 public:
  virtual ~FileManager() = default;

  // Opens the folder of the file at the absolute `path` with the file selected, or only the folder where no file
  // manager can select it. Returns at once; what the desktop does next is not reported.
  virtual void showItem(const QString& path) = 0;
};

}  // namespace sorvane::platform
