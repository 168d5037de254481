// The settings window as the delegate drives it: a close (or a quit) during a dictation ends the dictation only
// when a setting that changes a running dictation was changed meanwhile; "Show settings on startup" switched off in
// the General tab keeps the next start from opening the window; the login item goes through the delegate's services;
// a preset switch in the Presets tab re-applies the engine settings.
#include "ShellTestFixture.h"

#include "src/ui/settings/SettingsWindowController.h"

#include <QCheckBox>
#include <QPushButton>

namespace sorvane {
namespace {

using Kind = AppState::Kind;

class SettingsDelegate : public ShellTest {
 protected:
  QCheckBox* toggle(SettingsTab tab, const char* name) {
    SettingsView* view = delegate().settingsWindow()->view();
    view->selectTab(tab);
    return view->pane()->findChild<QCheckBox*>(QString::fromLatin1(name));
  }
  void startDictation() {
    access().setState(AppState::of(Kind::recording));
    services.calls.clear();
  }
};

TEST_F(SettingsDelegate, ClosingDuringADictationEndsItOnlyAfterASessionSettingChanged) {
  launch();
  for (bool changed : {false, true}) {
    startDictation();
    delegate().openSettings();
    if (changed) {
      QCheckBox* filler = toggle(SettingsTab::transcription, "FillerRemovalToggle");
      ASSERT_NE(filler, nullptr);
      filler->click();
    } else {
      toggle(SettingsTab::general, "ShowInDockToggle")->click();  // not a session setting
    }
    delegate().settingsWindow()->window()->close();
    EXPECT_EQ(services.calls.contains("voice.cancelRecording"), changed) << changed;
    EXPECT_EQ(delegate().appState().kind, changed ? Kind::idle : Kind::recording) << changed;
  }
}

TEST_F(SettingsDelegate, QuittingDuringADictationRunsTheSameCheck) {
  launch();
  startDictation();
  delegate().openSettings();
  toggle(SettingsTab::transcription, "FillerRemovalToggle")->click();
  access().prepareForTermination();
  EXPECT_TRUE(services.calls.contains("voice.cancelRecording"));
  EXPECT_EQ(delegate().settingsWindow(), nullptr);
}

TEST_F(SettingsDelegate, ShowSettingsOnStartupSwitchedOffOpensNothingAtTheNextStart) {
  defaults.removeObject(QStringLiteral("settings.showSettingsPanelOnStartup"));
  launch();
  ASSERT_NE(delegate().settingsWindow(), nullptr) << "absent counts as on";
  QCheckBox* onStartup = toggle(SettingsTab::general, "ShowSettingsOnStartupToggle");
  ASSERT_TRUE(onStartup->isChecked());
  onStartup->click();
  access().prepareForTermination();
  delegate_.reset();

  launch();  // a new delegate over the same store
  EXPECT_EQ(delegate().settingsWindow(), nullptr);
}

TEST_F(SettingsDelegate, TheEnginePickerIsDisabledDuringADictation) {
  services.userHash = QString(64, QLatin1Char('a'));
  launch();
  startDictation();
  delegate().openSettings();
  delegate().settingsWindow()->view()->selectTab(SettingsTab::transcription);
  auto* picker = delegate().settingsWindow()->view()->pane()->findChild<QWidget*>(QStringLiteral("EnginePicker"));
  ASSERT_NE(picker, nullptr);
  EXPECT_FALSE(picker->isEnabled());
  access().setState(AppState::of(Kind::idle));
  EXPECT_TRUE(picker->isEnabled());
}

TEST_F(SettingsDelegate, LaunchAtLoginUsesTheServicesLoginItem) {
  launch();
  delegate().openSettings();
  toggle(SettingsTab::general, "LaunchAtLoginToggle")->click();
  EXPECT_EQ(services.loginItems.calls, QStringList{"register"});
  EXPECT_TRUE(services.loginItems.registered);
}

TEST_F(SettingsDelegate, APresetSwitchReappliesTheEngineSettings) {
  services.userHash = QString(64, QLatin1Char('a'));
  defaults.setString(QStringLiteral("settings.engineType"), QStringLiteral("speechmatics"));
  launch();
  delegate().openSettings();
  SettingsView* view = delegate().settingsWindow()->view();
  view->selectTab(SettingsTab::presets);
  auto* quality = view->pane()->findChild<QPushButton*>(QStringLiteral("QualityPreset"));
  ASSERT_NE(quality, nullptr);
  ASSERT_TRUE(quality->isEnabled());
  services.calls.clear();
  quality->click();
  EXPECT_GE(services.calls.count(QStringLiteral("voice.applyEngineSettings")), 1) << services.calls.join(", ").toStdString();
  EXPECT_EQ(defaults.stringValue(QStringLiteral("settings.activePreset")), QStringLiteral("quality"));
}

}  // namespace
}  // namespace sorvane
