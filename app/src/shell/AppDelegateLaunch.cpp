// The launch sequence: setup wizard or main start, engine start, tutorial, usage consent, the end of the start-up
// flow and the shortcut balloon.
#include "src/shell/AppDelegate.h"

#include "src/ui/panels/FloatingWindowController.h"

namespace sorvane {

void AppDelegate::applicationDidFinishLaunching() { beginLaunch(); }
void AppDelegate::beginLaunch() {}
void AppDelegate::showSetupWindow() {}
bool AppDelegate::presentSetupWindow() { return false; }
void AppDelegate::setupDidFinish() {}
bool AppDelegate::handleReopen() { return true; }
void AppDelegate::startMain() {}
QCoro::Task<> AppDelegate::startEngine() { co_return; }
void AppDelegate::markEngineReady() {}
void AppDelegate::showTutorialWindow(std::function<void()> then) { then(); }
void AppDelegate::tutorialKeyWindowChanged(bool) {}
void AppDelegate::tutorialDidClose(bool, std::function<void()> then) { then(); }
void AppDelegate::runConsentStep() {}
void AppDelegate::resumeUsageReporting() {}
void AppDelegate::usageConsentDidFinish(bool, std::function<void()> then) { then(); }
void AppDelegate::finishStartupFlow() {}
void AppDelegate::showShortcutBalloonIfNeeded() {}
void AppDelegate::hideShortcutBalloonAfterTimeout() {}
void AppDelegate::dismissShortcutBalloon() {}
void AppDelegate::setShortcutBalloonVisible(bool visible) { floatingWindow_->barState().setShowBalloon(visible); }
void AppDelegate::setActivationPolicy(ActivationPolicy policy) { activationPolicy_ = policy; }

}  // namespace sorvane
