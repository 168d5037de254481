// The status item and its menu, the microphone menu, the main menu bar and the voice bar's buttons.
#include "src/shell/AppDelegate.h"

#include <QMenu>
#include <QMenuBar>

namespace sorvane {

void AppDelegate::setupStatusItem() {}
void AppDelegate::rebuildMenus() {}
QMenu* AppDelegate::buildStatusMenu() { return new QMenu; }
QMenu* AppDelegate::buildHelpMenu() { return new QMenu; }
QMenu* AppDelegate::buildMicrophoneMenu() { return new QMenu; }
QMenuBar* AppDelegate::buildMainMenu() { return new QMenuBar; }
void AppDelegate::selectMicrophone(const std::optional<QString>&) {}
void AppDelegate::inputDevicesChanged() {}
void AppDelegate::defaultInputDeviceChanged() {}
void AppDelegate::restartForDefaultDeviceChange() {}
QCoro::Task<> AppDelegate::restartHandsFreeForMicrophoneChange() { co_return; }
QCoro::Task<> AppDelegate::restartHandsFreeForDefaultDevice() { co_return; }
QCoro::Task<> AppDelegate::restartPushToTalkForDefaultDevice() { co_return; }
void AppDelegate::toggleRecordingFromBar() {}
void AppDelegate::toggleHistoryPanel() {}
QMenu* AppDelegate::microphoneMenuForBar() { return buildMicrophoneMenu(); }
void AppDelegate::toggleLivePreview() {}

}  // namespace sorvane
