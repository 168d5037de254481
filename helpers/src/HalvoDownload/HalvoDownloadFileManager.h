#pragma once
// The file operations of the download facade: where a download goes, extracting it, opening it.

#include "HalvoDownload/HalvoDownloadExport.h"

#include <QString>

#include <optional>

namespace halvo {

class Workspace;

class HALVODOWNLOAD_EXPORT HalvoDownloadFileManager {
 public:
  // "<temporary folder>/<new UUID>/<file name of the address>"; the UUID folder is created new with mode 0700.
  // Empty when the address gives no file name or the folder cannot be made.
  static QString saveTemporaryFolder(const QString& urlString);

  // The save dialog in the Desktop folder, proposing the address's file name; the chosen path, or no value when
  // cancelled. Runs modally.
  static std::optional<QString> showSaveDialogSelectSaveFolderPath(const QString& urlString);

  // Opens with the default application (a folder, ".app" or not, opens in the file manager: a saved download never
  // starts as a program); shows in the file browser.
  static void openFile(const QString& path, Workspace& workspace);
  static void openFinderForFile(const QString& path, Workspace& workspace);

  // Starts the first application bundle among the folder's entries (in directory order), or else in its single
  // subfolder. A bundle counts only when its executable is a regular file whose real path lies inside the folder;
  // it is started as a program (Workspace::launchApplication). Only the facade's "zipx" downloads (https, checked
  // certificate, a new private folder) come here. True when one was found and started.
  static bool startupAppFile(const QString& folderPath, Workspace& workspace);

  // Extracts the archive (SafeUnzip): an archive with the extension "zip" into its path without the extension,
  // any other into `zipFileFolderPath`; then removes "__MACOSX" there without following links.
  static bool unzipFile(const QString& zipFilePath, const QString& zipFileFolderPath);

  // The extension of the last path component ("" when it has no "."), as compared by the facade.
  static QString pathExtension(const QString& path);
  // The path without ".<extension>" of its last component.
  static QString deletingPathExtension(const QString& path);
};

}  // namespace halvo
