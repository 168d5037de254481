/*
 * Chooses where a download is stored, unpacks archives, and opens or starts what was stored. The
 * functions are static and share no state, so a caller carries the paths from one step to the
 * next. Failures are logged here and reach the caller as an empty string, no value or false,
 * except in openFile and openFinderForFile, which only log them. Starting an application goes
 * through startFirstApplication, which launches nothing before isRunnableInside has accepted the
 * bundle.
 */
#include "HalvoDownload/HalvoDownloadFileManager.h"

#include "HalvoDownload/HalvoDownloadUtil.h"

#include "Common/Bundle.h"
#include "Common/SafeUnzip.h"
#include "Common/TreeRemoval.h"
#include "Common/Workspace.h"

#include "HalvoLog/HalvoLog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace halvo {
namespace {

const QString kApplicationExtension = QStringLiteral("app");

void logError(const HalvoError& error) {
  error.logToSystemLog();
  HLogSystem(error.description());
}

// The folder's entry names in directory order; no value (and a logged error) when it cannot be listed.
std::optional<QStringList> listFolder(const QString& folder) {
  QDir dir(folder);
  // entryList() returns an empty list for a missing folder too, so this check keeps "missing"
  // apart from "empty".
  if (!dir.exists()) {
    logError(HalvoError::posixError(ENOENT, QStringLiteral("list ") + folder));
    return std::nullopt;
  }
  return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// lstat() does not follow links, so a symbolic link to a folder is not counted as a folder and the
// search cannot follow it elsewhere.
bool isRealFolder(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Downloaded code runs only from inside the folder it was unpacked into.
bool isRunnableInside(const QString& bundlePath, const QString& folder) {
  const auto executable = Bundle(bundlePath).executablePath();
  if (!executable) {
    logError(executable.error());
    return false;
  }
  struct stat status {};
  // lstat() looks at the entry itself, so an executable that is a symbolic link is refused here.
  // Links among its parent folders are resolved by the canonical paths below.
  if (::lstat(QFile::encodeName(*executable).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
    HLogSystem(QStringLiteral("Refused %1: the executable is not a regular file").arg(*executable));
    return false;
  }
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QString real = QFileInfo(*executable).canonicalFilePath();
  // canonicalFilePath() is empty for a path that does not exist; without the isEmpty() test the
  // prefix would be just "/" and match every absolute path. The added "/" keeps siblings out: with
  // root "/tmp/A", "/tmp/A/x" passes and "/tmp/AB/x" does not.
  if (root.isEmpty() || !real.startsWith(root + QLatin1Char('/'))) {
    HLogSystem(QStringLiteral("Refused %1: the executable lies outside %2").arg(*executable, folder));
    return false;
  }
  return true;
}

// The first application among the names that may run; true when one was found and started.
bool startFirstApplication(const QString& folder, const QStringList& names, const QString& root, Workspace& workspace,
                           int* folderCount, QString* lastFolder) {
  for (const QString& name : names) {
    const QString path = folder + QLatin1Char('/') + name;
    // The match is on the name alone and is case-sensitive, so "Tool.APP" is no application here.
    // The first match ends the scan: when it is refused or fails to start, later names are not
    // tried.
    if (HalvoDownloadFileManager::pathExtension(name) == kApplicationExtension) {
      // Checked against root, not folder: in the search of a subfolder, root is still the folder
      // the whole search began in.
      if (!isRunnableInside(path, root)) return false;
      auto started = workspace.launchApplication(path, {});
      if (!started) {
        logError(started.error());
        return false;
      }
      return true;
    }
    // Counting happens only when the caller passes a counter. The search of the subfolder passes
    // none, so nothing deeper is looked at.
    if (folderCount && isRealFolder(path)) {
      ++*folderCount;
      *lastFolder = path;
    }
  }
  return false;
}

}  // namespace

// Only the last component counts: "/tmp/a.b/file" gives "", "pack.tar.gz" gives "gz". Without a
// "/", lastIndexOf() returns -1 and the name starts at 0.
QString HalvoDownloadFileManager::pathExtension(const QString& path) {
  const QString name = path.mid(path.lastIndexOf(u'/') + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1);
}

QString HalvoDownloadFileManager::deletingPathExtension(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  const qsizetype dot = path.lastIndexOf(u'.');
  // A dot before the last "/" belongs to a folder, so "/tmp/a.b/file" comes back unchanged. With
  // neither character both indexes are -1 and the path is also kept.
  return dot > slash ? path.left(dot) : path;
}

QString HalvoDownloadFileManager::saveTemporaryFolder(const QString& urlString) {
  HLogInfo(QStringLiteral("Start saveTemporaryFolder: filePath=%1").arg(urlString));
  const auto name = HalvoDownloadUtil::encordingFilePath(urlString);
  // Tested before the folder is made, so an address without a usable name leaves no empty folder
  // behind.
  if (!name) {
    HLogSystem(QStringLiteral("No file name in the address %1").arg(urlString));
    return {};
  }
  const QString folder = QDir::tempPath() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // A new folder only: an existing one (made by someone else) is never reused.
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
    logError(HalvoError::posixError(errno, QStringLiteral("mkdir ") + folder));
    return {};
  }
  const QString path = folder + QLatin1Char('/') + *name;
  HLogInfo(QStringLiteral("End saveTemporaryFolder: tmpPath=%1").arg(path));
  return path;
}

std::optional<QString> HalvoDownloadFileManager::showSaveDialogSelectSaveFolderPath(const QString& urlString) {
  HLogInfo(QStringLiteral("Start showSaveDialogSelectSaveFolderPath: filePath=%1").arg(urlString));
  QFileDialog dialog(nullptr, HalvoDownloadUtil::localizedString(QStringLiteral("HalvoDownloadLabel")),
                     QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setLabelText(QFileDialog::FileName, HalvoDownloadUtil::localizedString(QStringLiteral("HalvoFileNameLabel")));
  dialog.setLabelText(QFileDialog::Accept, HalvoDownloadUtil::localizedString(QStringLiteral("HalvoSaveLabel")));
  // Unlike in saveTemporaryFolder, an address that gives no name is no failure here: the dialog
  // opens without a proposal and the user can type one.
  dialog.selectFile(HalvoDownloadUtil::encordingFilePath(urlString).value_or(QString()));
  // The second test protects constFirst() below, which needs a non-empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    HLogSystem("Cancel set save path of Updater.");
    HLogInfo("End showSaveDialogSelectSaveFolderPath: saveFolderPath=nil");
    return std::nullopt;
  }
  const QString path = dialog.selectedFiles().constFirst();
  HLogInfo(QStringLiteral("End showSaveDialogSelectSaveFolderPath: saveFolderPath=%1").arg(path));
  return path;
}

void HalvoDownloadFileManager::openFile(const QString& path, Workspace& workspace) {
  HLogInfo(QStringLiteral("Start openFile: targetFilePath=%1").arg(path));
  if (auto opened = workspace.openFile(path); !opened) logError(opened.error());
  HLogInfo("End openFile");
}

void HalvoDownloadFileManager::openFinderForFile(const QString& path, Workspace& workspace) {
  HLogInfo(QStringLiteral("Start openFinderForFile: targetFilePath=%1").arg(path));
  if (auto shown = workspace.showInFileBrowser(path); !shown) logError(shown.error());
  HLogInfo("End openFinderForFile");
}

bool HalvoDownloadFileManager::startupAppFile(const QString& folderPath, Workspace& workspace) {
  HLogInfo(QStringLiteral("Start startupAppFile: appFilePath=%1").arg(folderPath));
  bool started = false;
  if (const auto names = listFolder(folderPath)) {
    int folderCount = 0;
    QString lastFolder;
    started = startFirstApplication(folderPath, *names, folderPath, workspace, &folderCount, &lastFolder);
    // With two or more subfolders there is no telling which one is meant, so none is searched. For
    // "readme.txt" and "Setup" the count is 1, and "Setup" is searched for an application.
    if (!started && folderCount == 1) {
      if (const auto inner = listFolder(lastFolder)) {
        started = startFirstApplication(lastFolder, *inner, folderPath, workspace, nullptr, nullptr);
      }
    }
  }
  HLogInfo(started ? "End startupAppFile: Success" : "End startupAppFile: Fail");
  return started;
}

bool HalvoDownloadFileManager::unzipFile(const QString& zipFilePath, const QString& zipFileFolderPath) {
  HLogInfo(QStringLiteral("Start unzipFile:zipFilePath=%1, zipFileFolderPath=%2").arg(zipFilePath, zipFileFolderPath));
  // "/tmp/U/Tool.zip" is extracted into "/tmp/U/Tool", while "/tmp/U/Tool.zipx" goes into
  // zipFileFolderPath. The comparison is case-sensitive, so "Tool.ZIP" also takes the second way.
  const QString destination = pathExtension(zipFilePath) == u"zip" ? deletingPathExtension(zipFilePath)
                                                                      : zipFileFolderPath;
  if (auto extracted = SafeUnzip::extract(zipFilePath, destination); !extracted) {
    HLogSystem(extracted.error().description());
    HLogInfo("End unzipFile: Fail");
    return false;
  }
  HLogDebug("Unzip Success");
  if (auto removed = TreeRemoval::remove(destination, QStringLiteral("__MACOSX")); !removed) {
    HLogInfo(removed.error().description());  // a leftover "__MACOSX" does not fail the extraction
  }
  HLogInfo("End unzipFile: Success");
  return true;
}

}  // namespace halvo
