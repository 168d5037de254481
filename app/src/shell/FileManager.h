#pragma once
// Shows a file to the user: the desktop's file manager opens its folder with the file selected
// (org.freedesktop.FileManager1.ShowItems on the session bus); without such a file manager the folder opens
// through xdg-open. Main thread.

#include <QString>

namespace sorvane {

void showInFileManager(const QString& path);

}  // namespace sorvane
