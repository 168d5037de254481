// Termination and the auxiliary commands: settings, history, About, log export, user guide, tutorial, quit.
#include "src/shell/AppDelegate.h"

namespace sorvane {

void AppDelegate::applicationShouldTerminate() {
  if (terminationPrepared_) return;
  terminationPrepared_ = true;
  prepareForTermination();
}
void AppDelegate::prepareForTermination() {}
void AppDelegate::flushUsageAtShutdown() {}
void AppDelegate::showSettingsWindow() {}
void AppDelegate::showHistoryPanel() {}
void AppDelegate::livePreviewSettingsChanged() {}
void AppDelegate::wakeWordEditingChanged(bool) {}
void AppDelegate::preRollSettingChanged() {}
void AppDelegate::dockVisibilityChanged(bool) {}
QCoro::Task<> AppDelegate::glossaryChanged() { co_return; }
void AppDelegate::copyHistoryText(const QString&) {}
void AppDelegate::openUserGuide() {}
void AppDelegate::runExportLogs() {}
void AppDelegate::logExportDidFinish(bool, const QString&) {}
void AppDelegate::showAboutWindow() {}
void AppDelegate::openSettings() { showSettingsWindow(); }
void AppDelegate::openHistory() { showHistoryPanel(); }
void AppDelegate::pasteLastTranscript() { deliverLastTranscript(); }
void AppDelegate::showTutorial() { showTutorialWindow([] {}); }
void AppDelegate::showUserGuide() { openUserGuide(); }
void AppDelegate::exportLogs() { runExportLogs(); }
void AppDelegate::showAboutPanel() { showAboutWindow(); }
void AppDelegate::quitApp() { emit terminationRequested(); }

}  // namespace sorvane
