/*
 * Carries out one update from start to quit. applicationDidFinishLaunching reads the hand-over
 * text and passes its first line to fileDownloadProc, which starts a HalvoFileDownload with this
 * object as its delegate. The download reports back through didFinishFileDownload, which ends the
 * event loop. Without an instruction no download is made, and the caller has to end the program.
 */
#include "HalvoUpdate/AppDelegate.h"

#include "HalvoUpdate/HalvoUpdateCombinationFile.h"

#include "Common/StringTable.h"

#include "HalvoLog/HalvoLog.h"

#include <QCoreApplication>

namespace halvo {
namespace {

QString localizedString(const QString& key) {
  static const StringTable table = StringTable::load(QStringLiteral(":/Update/Localizable.json"));
  return table.text(key);
}

}  // namespace

AppDelegate::AppDelegate(QString handOverPath, Workspace* workspace)
    : handOverPath_(std::move(handOverPath)), workspace_(workspace) {}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationDidFinishLaunching() {
  HalvoLogger::setup();
  HLogDebug("START");
  const std::optional<QString> text = HalvoUpdateCombinationFile::loadFile(handOverPath_);
  // No value means the read failed, an empty text that there was no acceptable file; both stop the
  // update.
  if (!text || text->isEmpty()) {
    HLogSystem("HalvoUpdateCombinationFile is invalid data. (empty)");
    HLogDebug("END");
    return false;
  }
  // Takes the text before the first line break, or the whole text if there is none: "A\nB" gives
  // "A".
  const QString url = text->section(u'\n', 0, 0);
  HLogInfo(QStringLiteral("Download URL : %1").arg(url));
  fileDownloadProc(url);
  HLogDebug("END");
  return true;
}

void AppDelegate::fileDownloadProc(const QString& url) {
  // Kept in a member because the download must outlive this call.
  fileDownload_ = std::make_unique<HalvoFileDownload>(url, QString(), localizedString(QStringLiteral("HalvoUpdateLabel")),
                                                      localizedString(QStringLiteral("HalvoUpdateingLabel")), this,
                                                      workspace_);
  fileDownload_->startDownload();
}

// The code is only logged; success and failure both end the program.
void AppDelegate::didFinishFileDownload(int32_t resultCode) {
  HLogInfo(QStringLiteral("didFinishFileDownload:resultCode=%1").arg(resultCode));
  terminateApplication();
}

void AppDelegate::terminateApplication() {
  HLogInfo("terminateApplication");
  QCoreApplication::quit();
}

}  // namespace halvo
