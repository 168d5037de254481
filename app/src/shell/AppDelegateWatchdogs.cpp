// Watchdogs and recoveries: the silence watchdog, notices, capture recoveries and the settings-close check.
#include "src/shell/AppDelegate.h"

namespace sorvane {

void AppDelegate::settingsWindowDidClose() {}
void AppDelegate::handleUnexpectedAudioStop() {}
void AppDelegate::streamingDidEnd(bool) {}
void AppDelegate::showNotice(const QString&) {}
void AppDelegate::dismissNotice() {}

}  // namespace sorvane
