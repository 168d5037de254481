/*
 * Gives tests an AppDelegate they can start, drive and quit without a desktop session. The
 * constructor fills the settings store first, and the delegate is built only when delegate() is
 * first called, so a test can still change settings or fakes before launch(). launch() then runs
 * the start and drains the event loop. access() reaches the private flows, and the fakes record
 * what the delegate asked of them.
 */
#pragma once
// A delegate over fakes on an offscreen platform: in-memory settings, a manual clock, a recording log.

#include "FakeShellServices.h"
#include "QtPrinters.h"
#include "src/shell/AppDelegate.h"
#include "src/shell/StatusItem.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/LivePreviewState.h"
#include "src/ui/panels/LivePreviewWindowController.h"
#include "src/ui/panels/SelectEditPillController.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace sorvane {

// The tests' access to the delegate's private flows and fields.
struct AppDelegateTestAccess {
  // A borrowed reference, so an access object must not be kept past a reset of delegate_; calling
  // access() afresh each time avoids that.
  AppDelegate& d;
  void setState(AppState state) { d.setAppState(std::move(state)); }
  void startMain() { d.startMain(); }
  void finishStartupFlow() { d.finishStartupFlow(); }
  void prepareForTermination() { d.applicationShouldTerminate(); }
  void setEditingWakeWord(bool editing) { d.wakeWordEditingChanged(editing); }
  void setStartupFlowCompleted(bool completed) { d.startupFlowCompleted_ = completed; }
  void showSettingsWindow() { d.showSettingsWindow(); }
  void toggleHistoryPanel() { d.toggleHistoryPanel(); }
  void toggleLivePreview() { d.toggleLivePreview(); }
  void showNotice(const QString& text) { d.showNotice(text); }
  LivePreviewState& livePreview() { return d.livePreview(); }
  LivePreviewWindowController& livePreviewWindow() { return d.livePreviewWindow(); }
  platform::Displays* displays() { return d.displays_.get(); }
  SelectEditPillController& selectEditPill() { return d.selectEditPill(); }
  UsageDashboardService& usageDashboard() { return d.usageDashboard_; }
  const std::optional<QString>& fingerprintAtOpen() const { return d.settingsFingerprintAtOpen_; }
};

class ShellTest : public ::testing::Test {
 protected:
  // Marks the first-run steps as done and keeps the history panel and settings window closed at
  // start. A test that wants one of them rewrites or removes its key before launch().
  ShellTest() {
    defaults.setBool(QStringLiteral("setup.isCompleted"), true);
    defaults.setBool(QStringLiteral("settings.hasCompletedTutorial"), true);
    defaults.setBool(QStringLiteral("settings.usageStatsConsentAsked"), true);
    defaults.setBool(QStringLiteral("settings.isHistoryPanelVisible"), false);
    defaults.setBool(QStringLiteral("settings.showSettingsPanelOnStartup"), false);
  }

  // Builds on demand, so after delegate_.reset() the next call makes a new delegate over the same
  // store, which is how a test plays a restart.
  AppDelegate& delegate() {
    if (!delegate_) {
      delegate_ = std::make_unique<AppDelegate>(
          AppDelegate::Environment{services, defaults, scheduler, folder.path(), log, nullptr});
    }
    return *delegate_;
  }
  AppDelegateTestAccess access() { return {delegate()}; }

  // Runs the launch until the event loop has nothing more to do (the fakes answer at once).
  void launch() {
    delegate().applicationDidFinishLaunching();
    settle();
  }
  // Several passes are made because handling one event can post another. The manual clock does not
  // move here, so timers on it fire only when a test advances the scheduler.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QStringList errors() const { return log.messages(platform::LogLevel::Error); }
  QStringList infos() const { return log.messages(platform::LogLevel::Info); }

  platform::MemoryUserDefaults defaults;
  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  test::FakeShellServices services;
  QTemporaryDir folder;
  // Declared last so that it is destroyed first, while the store, clock, log and services it
  // refers to still exist.
  std::unique_ptr<AppDelegate> delegate_;
};

}  // namespace sorvane
