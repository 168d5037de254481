// The General and Transcription panes and the filler words sheet over an in-memory store and fake login items:
// what each control stores, which closure follows (once, after the write), what is shown when, and that building a
// pane writes nothing.
#include "src/ui/settings/FillerWordsEditorSheet.h"
#include "src/ui/settings/GeneralSettingsView.h"
#include "src/ui/settings/TokenView.h"
#include "src/ui/settings/TranscriptionSettingsView.h"

#include "src/core/BuiltInFillerWords.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/FileUserDefaults.h"
#include "platform/linux/XdgAutostartLoginItems.h"

#include "PaneLookup.h"
#include "SettingsFakes.h"
#include "UiFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>

#include "../QtPrinters.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// Drives the real settings widgets, found by object name, and checks what reaches the store, the
// login items and the screen. The inherited fakes hold one test's state, and the services bundle
// points at them, so a pane writes to the same store the test reads. A test therefore seeds the
// store first, then builds the pane, which takes its start values on construction, then clicks and
// reads back. The sheet tests work in the same way on a draft list that only Save writes. The last
// test replaces the in-memory store and login items with real files.
QString key(const char* name) { return QString::fromLatin1(name); }
using test::child;
using test::shown;

// GoogleTest builds a new fixture for each test, so every test starts with an empty store, no
// login item calls and its own temporary folder.
class SettingsPanes : public ::testing::Test, protected test::SettingsFakes {};

// --- General ---

TEST_F(SettingsPanes, GeneralStartsFromTheStoreAndWritesNothingWhenBuilt) {
  // Stored as off because an absent key shows as on. Only a value really read from the store can
  // leave this switch unchecked.
  defaults.setBool(key(SettingsKey::showInDock), false);
  // Set on the fake directly, not through a register call, so the call list stays empty until the
  // pane adds to it.
  loginItems.registered = true;
  // Counted after the seeding, so that only a write by the pane itself could change the number.
  const int writes = defaults.writeCount();
  const SettingsServices s = services();
  GeneralSettingsView pane(s, nullptr, nullptr);
  EXPECT_TRUE(child<QCheckBox>(pane, "LaunchAtLoginToggle")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(pane, "ShowSettingsOnStartupToggle")->isChecked()) << "absent is on";
  EXPECT_FALSE(child<QCheckBox>(pane, "ShowInDockToggle")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(pane, "LivePreviewToggle")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(pane, "UsageStatsToggle")->isChecked());
  EXPECT_EQ(defaults.writeCount(), writes);
  // The pane has to ask for the login status to show it, but building must neither register nor
  // unregister anything.
  EXPECT_TRUE(loginItems.calls.isEmpty());
}

TEST_F(SettingsPanes, GeneralSwitchesStoreTheirKeyThenCallTheirClosureOnce) {
  // Each closure logs the value it finds in the store at the moment it is called. "stored=0"
  // therefore proves that the write came first, and the list as a whole proves the order and that
  // nothing fired twice.
  QStringList events;
  SettingsServices s = services();
  // This closure travels in the services, while the other two are constructor arguments. It is set
  // before the pane is built from them.
  s.refreshUsageConsent = [&] {
    events << QStringLiteral("refreshConsent stored=%1")
                  .arg(defaults.object(key(SettingsKey::usageStatsEnabled)).toBool());
  };
  GeneralSettingsView pane(
      s,
      [&](bool show) {
        events << QStringLiteral("dock(%1) stored=%2")
                      .arg(show)
                      .arg(defaults.object(key(SettingsKey::showInDock)).toBool());
      },
      [&] {
        events << QStringLiteral("livePreview stored=%1")
                      .arg(defaults.object(key(SettingsKey::livePreviewEnabled)).toBool());
      });
  child<QCheckBox>(pane, "ShowInDockToggle")->click();
  child<QCheckBox>(pane, "LivePreviewToggle")->click();
  child<QCheckBox>(pane, "ShowSettingsOnStartupToggle")->click();
  child<QCheckBox>(pane, "UsageStatsToggle")->click();
  // Four clicks give three events, because the startup switch has no closure. The switches start
  // on, so one click turns each off and both the argument and the stored value print as 0.
  EXPECT_EQ(events, (QStringList{"dock(0) stored=0", "livePreview stored=0", "refreshConsent stored=0"}));
  for (const char* name : {SettingsKey::showInDock, SettingsKey::livePreviewEnabled,
                           SettingsKey::showSettingsPanelOnStartup, SettingsKey::usageStatsEnabled}) {
    EXPECT_EQ(defaults.object(key(name)), QVariant(false)) << name;
    // QVariant compares an integer 0 equal to false, so the comparison above would also accept a
    // number. The type check pins a real boolean.
    EXPECT_EQ(defaults.object(key(name)).typeId(), QMetaType::Bool) << name;
  }
}

// Two conditions must hold for the row to show: a user hash, and an engine other than "parlet". An
// absent or unknown engine name counts as not local, so "other" still shows it. The last case
// leaves the engine absent, so only the missing hash can be what hides the row.
TEST_F(SettingsPanes, GeneralHidesLivePreviewWithoutUserHashOrWithTheLocalEngine) {
  const struct {
    bool userHash;
    std::optional<QString> engine;
    bool shown;
  } cases[] = {
      {true, std::nullopt, true},      {true, QStringLiteral("speechmatics"), true},
      {true, QStringLiteral("other"), true}, {true, QStringLiteral("parlet"), false},
      {false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The store outlives each round of the loop, so the engine left by the case before has to be
    // removed. Otherwise the last case would still see "parlet" and pass for the wrong reason.
    if (c.engine) defaults.setString(key(SettingsKey::engineType), *c.engine);
    else defaults.removeObject(key(SettingsKey::engineType));
    const SettingsServices s = services(c.userHash);
    GeneralSettingsView pane(s, nullptr, nullptr);
    EXPECT_EQ(shown(pane, "LivePreview"), c.shown) << c.userHash << " " << c.engine.value_or("-").toStdString();
    EXPECT_TRUE(shown(pane, "UsageStats"));
  }
}

TEST_F(SettingsPanes, LaunchAtLoginShowsTheStatusTheDesktopReallyHas) {
  const SettingsServices s = services();
  GeneralSettingsView pane(s, nullptr, nullptr);
  auto* toggle = child<QCheckBox>(pane, "LaunchAtLoginToggle");
  // The switch starts off because the fake has no entry. The click registers one, and the switch
  // stays on since the status now agrees.
  toggle->click();
  EXPECT_EQ(loginItems.calls, QStringList{"register"});
  EXPECT_TRUE(toggle->isChecked());

  // The error stays set for the rest of the test, so both the unregister below and the later
  // register fail.
  loginItems.error = QStringLiteral("read-only folder");
  toggle->click();
  EXPECT_EQ(loginItems.calls, (QStringList{"register", "unregister"}));
  // The click itself had already turned the box off. The pane must read the status again after the
  // failed call and put the box back on.
  EXPECT_TRUE(toggle->isChecked()) << "the entry is still there, so the switch says so";

  // Takes the entry away behind the pane's back to prepare the opposite case, a failed
  // registration that starts from off.
  loginItems.registered = false;
  {
    // Without the blocker, setChecked would look like a user's change and could add a call of its
    // own to the list.
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(false);
  }
  toggle->click();
  EXPECT_EQ(loginItems.calls.last(), "register");
  EXPECT_FALSE(toggle->isChecked()) << "a failed registration leaves it off";
  // The desktop's own entry is the single source for this setting. A copy in the store could
  // disagree with it.
  EXPECT_FALSE(defaults.contains(QStringLiteral("settings.launchAtLogin"))) << "nothing in the store";
}

// --- Transcription ---

TEST_F(SettingsPanes, TranscriptionStartsFromTheStoreAndWritesNothingWhenBuilt) {
  // The slider counts tenths of a second from 7 to 20. A stored 0.3 is raised to 7 and 3.0 is
  // lowered to 20, while 1.25 is 12.5 tenths and rounds up to 13. No value and 0.0 both show as 7.
  const struct {
    QVariant maxDelay;
    int tenths;
  } delays[] = {{QVariant(), 7}, {0.0, 7}, {0.3, 7}, {3.0, 20}, {1.25, 13}};
  SettingsState state;
  for (const auto& d : delays) {
    defaults.setObject(key(SettingsKey::maxDelaySeconds), d.maxDelay);
    // Neither this line count nor the interval below can be shown as stored. The height picker
    // falls back to 6 lines, and 75 ms lands on slider step 1, which is 50 ms.
    defaults.setInteger(key(SettingsKey::livePreviewMaxLines), 2);
    defaults.setInteger(key(SettingsKey::livePreviewUpdateIntervalMs), 75);
    // Taken inside the loop, after this round's seeding, so the three writes above are not charged
    // to the pane.
    const int writes = defaults.writeCount();
    const SettingsServices s = services();
    TranscriptionSettingsView pane(state, s, nullptr);
    EXPECT_EQ(child<QSlider>(pane, "MaxDelaySlider")->value(), d.tenths) << d.maxDelay.toDouble();
    EXPECT_EQ(child<QLabel>(pane, "MaxDelayText")->text(), QString::asprintf("%.1f sec", d.tenths / 10.0));
    EXPECT_EQ(child<QComboBox>(pane, "LivePreviewHeightPicker")->currentData().toInt(), 6);
    EXPECT_EQ(child<QSlider>(pane, "LivePreviewIntervalSlider")->value() * 50, 50);
    EXPECT_EQ(child<QComboBox>(pane, "EnginePicker")->currentIndex(), 1) << "absent engine is online";
    // Showing a corrected value must not save it. With 3.0 stored the slider stands at 20, yet the
    // store keeps 3.0 until the user moves something.
    EXPECT_EQ(defaults.writeCount(), writes);
  }
}

TEST_F(SettingsPanes, TranscriptionSectionsFollowUserHashAndEngine) {
  SettingsState state;
  {
    // Without a user hash the pane is reduced to the filler words, since the engine choice, the
    // live preview and the selection editing are all hidden.
    const SettingsServices s = services(false);
    TranscriptionSettingsView pane(state, s, nullptr);
    EXPECT_FALSE(shown(pane, "EngineSection"));
    EXPECT_FALSE(shown(pane, "LivePreviewSection"));
    EXPECT_FALSE(shown(pane, "EditSelectionSection"));
    EXPECT_TRUE(shown(pane, "FillerWordsSection"));
  }
  // Stored before the second pane is built, so that pane opens with the local engine already
  // chosen.
  defaults.setString(key(SettingsKey::engineType), QStringLiteral("parlet"));
  int engineChanges = 0;
  const SettingsServices s = services();
  TranscriptionSettingsView pane(state, s, [&] {
    ++engineChanges;
    // Checked inside the closure, so it fails if the pane reports the change before the new engine
    // is in the store.
    EXPECT_EQ(defaults.object(key(SettingsKey::engineType)), QVariant(QStringLiteral("speechmatics")));
  });
  // The engine section has to stay visible with the local engine, or there would be no way to
  // switch back. Only the delay controls inside it go.
  EXPECT_TRUE(shown(pane, "EngineSection"));
  EXPECT_FALSE(shown(pane, "DelayControls"));
  EXPECT_FALSE(shown(pane, "LivePreviewSection"));
  EXPECT_FALSE(shown(pane, "EditSelectionSection"));
  EXPECT_EQ(child<QLabel>(pane, "EngineDescription")->text(),
            "Recognizes speech on this computer, so it works with no internet connection.");

  // Index 1 is the online engine. The signal runs synchronously, so the store, the closure and the
  // sections are all up to date when this call returns.
  child<QComboBox>(pane, "EnginePicker")->setCurrentIndex(1);
  EXPECT_EQ(engineChanges, 1);
  EXPECT_TRUE(shown(pane, "DelayControls"));
  EXPECT_TRUE(shown(pane, "LivePreviewSection"));
  EXPECT_TRUE(shown(pane, "EditSelectionSection"));
}

TEST_F(SettingsPanes, EnginePickerFollowsThePickerDisabledState) {
  SettingsState state;
  // Set before the pane exists, so the first check covers the state read on construction and the
  // later one covers the change signal.
  state.setPickerDisabled(true);
  const SettingsServices s = services();
  TranscriptionSettingsView pane(state, s, nullptr);
  auto* picker = child<QComboBox>(pane, "EnginePicker");
  EXPECT_FALSE(picker->isEnabled());
  // The flag locks the engine picker alone. The rest of the pane stays usable.
  EXPECT_TRUE(child<QCheckBox>(pane, "FillerRemovalToggle")->isEnabled());
  state.setPickerDisabled(false);
  EXPECT_TRUE(picker->isEnabled());
}

TEST(SettingsStateSignals, EveryWriteSignalsAlsoAnEqualOne) {
  SettingsState state;
  int pickerSignals = 0, tokenSignals = 0;
  QObject::connect(&state, &SettingsState::pickerDisabledChanged, [&] { ++pickerSignals; });
  QObject::connect(&state, &SettingsState::appearanceTokenChanged, [&] { ++tokenSignals; });
  // Whatever the start value was, the second call writes the value already there. Two signals
  // therefore prove that equal writes are not filtered out, so a listener has to cope with
  // repeats.
  state.setPickerDisabled(false);
  state.setPickerDisabled(false);
  const QUuid before = state.appearanceToken();
  state.renewAppearanceToken();
  EXPECT_EQ(pickerSignals, 2);
  EXPECT_EQ(tokenSignals, 1);
  EXPECT_NE(state.appearanceToken(), before);
}

TEST_F(SettingsPanes, TranscriptionControlsStoreTheirKeysAndTypes) {
  SettingsState state;
  const SettingsServices s = services();
  // The closure fails the test if it is ever called, so it covers every control changed below.
  TranscriptionSettingsView pane(state, s, [] { FAIL() << "only the engine choice reports"; });
  auto* overrideToggle = child<QCheckBox>(pane, "OverrideMaxDelayToggle");
  auto* delay = child<QSlider>(pane, "MaxDelaySlider");
  // The delay slider depends on the override switch, so the switch has to be clicked before the
  // slider is tried.
  EXPECT_FALSE(delay->isEnabled()) << "off until the override is on";
  overrideToggle->click();
  EXPECT_TRUE(delay->isEnabled());
  // The pane stores seconds, not slider steps, so 13 becomes 1.3. In the same way, index 1 of the
  // height picker stores 3 lines, and step 3 of the interval slider stores 3 × 50 = 150 ms.
  delay->setValue(13);
  child<QComboBox>(pane, "LivePreviewHeightPicker")->setCurrentIndex(1);
  child<QSlider>(pane, "LivePreviewIntervalSlider")->setValue(3);
  // This switch and the next start on with nothing stored, so one click stores false.
  child<QCheckBox>(pane, "SelectToEditToggle")->click();
  child<QCheckBox>(pane, "FillerRemovalToggle")->click();

  EXPECT_EQ(defaults.object(key(SettingsKey::overrideMaxDelayEnabled)), QVariant(true));
  EXPECT_EQ(defaults.object(key(SettingsKey::maxDelaySeconds)), QVariant(1.3));
  EXPECT_EQ(defaults.object(key(SettingsKey::livePreviewMaxLines)), QVariant(qint64{3}));
  EXPECT_EQ(defaults.object(key(SettingsKey::livePreviewUpdateIntervalMs)), QVariant(qint64{150}));
  EXPECT_EQ(defaults.object(key(SettingsKey::selectToEditEnabled)), QVariant(false));
  EXPECT_EQ(defaults.object(key(SettingsKey::fillerRemoval)), QVariant(false));
  // Switching filler removal off also disables editing the list. Reset would be disabled here in
  // any case, because no custom list is stored.
  EXPECT_FALSE(child<QPushButton>(pane, "EditFillerWordsButton")->isEnabled());
  EXPECT_FALSE(child<QPushButton>(pane, "ResetFillerWordsButton")->isEnabled());
}

TEST_F(SettingsPanes, LivePreviewOffInGeneralDisablesItsControlsWithANote) {
  // The General pane owns this key. This pane only reads it, keeps the preview controls visible
  // but disabled, and explains why in a note.
  defaults.setBool(key(SettingsKey::livePreviewEnabled), false);
  SettingsState state;
  const SettingsServices s = services();
  TranscriptionSettingsView pane(state, s, nullptr);
  EXPECT_FALSE(child<QComboBox>(pane, "LivePreviewHeightPicker")->isEnabled());
  EXPECT_FALSE(child<QSlider>(pane, "LivePreviewIntervalSlider")->isEnabled());
  EXPECT_TRUE(shown(pane, "LivePreviewOffNote"));
}

TEST_F(SettingsPanes, ResetFillerWordsIsOnlyForAStoredCustomListAndRemovesIt) {
  SettingsState state;
  const SettingsServices s = services();
  {
    TranscriptionSettingsView pane(state, s, nullptr);
    EXPECT_FALSE(child<QPushButton>(pane, "ResetFillerWordsButton")->isEnabled()) << "no custom list";
  }
  // Stored before the second pane is built, because a pane takes the state of its buttons from the
  // store on construction.
  defaults.setStringArray(key(SettingsKey::customFillerWords), {QStringLiteral("um")});
  TranscriptionSettingsView pane(state, s, nullptr);
  auto* reset = child<QPushButton>(pane, "ResetFillerWordsButton");
  ASSERT_TRUE(reset->isEnabled());
  reset->click();
  // Reset removes the key instead of storing a copy of the built-in words, since an absent key is
  // what selects the built-in list.
  EXPECT_FALSE(defaults.contains(key(SettingsKey::customFillerWords)));
  EXPECT_FALSE(reset->isEnabled());
}

// --- Filler words sheet ---

class FillerSheet : public SettingsPanes {
 protected:
  // Enters a word as a user would. insert() adds to what is already in the field, so the helper
  // relies on Return having emptied it after the word before.
  void type(const QString& text) {
    QLineEdit* input = sheet.tokenView().inputField();
    input->setFocus();
    input->insert(text);
    QTest::keyClick(input, Qt::Key_Return);
  }
  // Built along with the fixture while the store is still empty, so it starts from the built-in
  // words. Tests that need a custom list store it first and then build a sheet of their own.
  FillerWordsEditorSheet sheet{defaults};
};

TEST_F(FillerSheet, ReturnAddsTrimmedWordsOnceWithoutSplittingAndKeepsTheSheetOpen) {
  sheet.show();
  ASSERT_EQ(sheet.tokenView().tokens(), builtInFillerWords());
  type(QStringLiteral("  um \t"));
  type(QStringLiteral("um"));
  type(QStringLiteral("   "));
  type(QStringLiteral("well, so"));
  type(QString::fromUtf8("cafe\xcc\x81"));  // "café" decomposed
  type(QString::fromUtf8("caf\xc3\xa9"));   // the same, composed: a duplicate
  // New words go to the end in the order typed. This only holds while the built-in list has no
  // "um" itself, because the typed one would then be a duplicate.
  QStringList expected = builtInFillerWords();
  // QString compares code units, so this also pins which spelling survives. Duplicates are found
  // across both Unicode forms, but the first form typed is kept unchanged.
  expected << QStringLiteral("um") << QStringLiteral("well, so") << QString::fromUtf8("cafe\xcc\x81");
  EXPECT_EQ(sheet.tokenView().tokens(), expected);
  EXPECT_TRUE(sheet.tokenView().inputField()->text().isEmpty());
  // A dialog normally passes Return on to its default button, so the field has to keep the key to
  // itself.
  EXPECT_TRUE(sheet.isVisible()) << "Return in the field does not press Save";
  EXPECT_FALSE(defaults.contains(key(SettingsKey::customFillerWords)));
}

TEST_F(FillerSheet, DeletingAChipAndSavingStoresTheCleanedList) {
  defaults.setStringArray(key(SettingsKey::customFillerWords), {"a", "b", "c"});
  // The fixture's sheet was built before the custom list was stored, so a new one is needed to
  // load it.
  FillerWordsEditorSheet custom(defaults);
  custom.show();
  // There is one delete button per chip, in token order, so the first belongs to "a".
  auto buttons = custom.findChildren<QAbstractButton*>(QStringLiteral("ChipDeleteButton"));
  ASSERT_EQ(buttons.size(), 3);
  buttons[0]->click();
  EXPECT_EQ(custom.tokenView().tokens(), (QStringList{"b", "c"}));
  custom.saveButton()->click();
  EXPECT_EQ(defaults.stringArrayValue(key(SettingsKey::customFillerWords)), (QStringList{"b", "c"}));
  EXPECT_EQ(custom.result(), QDialog::Accepted);
}

TEST_F(FillerSheet, ResetThenCancelStoresNothingAndResetThenSaveRemovesTheKey) {
  defaults.setStringArray(key(SettingsKey::customFillerWords), {"a"});
  {
    FillerWordsEditorSheet cancelled(defaults);
    cancelled.show();
    // Reset changes only the draft in the sheet. The stored list must survive until Save, which is
    // why Cancel still finds "a" below.
    cancelled.resetButton()->click();
    EXPECT_EQ(cancelled.tokenView().tokens(), builtInFillerWords());
    cancelled.cancelButton()->click();
    EXPECT_EQ(defaults.stringArrayValue(key(SettingsKey::customFillerWords)), QStringList{"a"});
  }
  FillerWordsEditorSheet saved(defaults);
  saved.show();
  saved.resetButton()->click();
  saved.saveButton()->click();
  // Saving right after a reset removes the key, so the user is back on the built-in list instead
  // of on a stored copy of it.
  EXPECT_FALSE(defaults.contains(key(SettingsKey::customFillerWords)));
}

TEST_F(FillerSheet, SavingWithEveryChipDeletedStoresAnEmptyList) {
  FillerWordsEditorSheet emptied(defaults);
  // Replaces clicking away each chip. Save must accept the empty draft and not put the built-in
  // words back.
  emptied.tokenView().setTokens({});
  emptied.saveButton()->click();
  EXPECT_EQ(defaults.stringArrayValue(key(SettingsKey::customFillerWords)), QStringList{});
}

TEST_F(FillerSheet, EditRemovedWordsOpensTheSheetWindowModal) {
  SettingsState state;
  const SettingsServices s = services();
  QWidget window;
  // The window owns the pane and deletes it. The window is declared after the state and the
  // services, so it goes first and the pane never outlives what it uses.
  auto* pane = new TranscriptionSettingsView(state, s, nullptr, &window);
  window.show();
  // The click returns while the sheet is still open, so the sheet does not run a blocking event
  // loop of its own and the checks below can look at it.
  child<QPushButton>(*pane, "EditFillerWordsButton")->click();
  ASSERT_NE(pane->fillerEditor(), nullptr);
  EXPECT_EQ(pane->fillerEditor()->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(pane->fillerEditor()->isVisible());
  pane->fillerEditor()->reject();
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// The General pane over the real file store and XDG autostart entry in a private XDG_CONFIG_HOME: what the user
// switches is in the files afterwards, and a reopened pane reads it back.
TEST(GeneralPaneOnDisk, SwitchesReachTheFileStoreAndTheAutostartFolder) {
  QTemporaryDir config;
  // Kept so that the variable can be put back for the tests that run later in the same process.
  const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
  // Has to come before the store path and the login items are created, since both find their
  // folder through this variable.
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  {
    platform::FileUserDefaults defaults(platform::FileUserDefaults::defaultFilePath());
    platform::XdgAutostartLoginItems loginItems = platform::XdgAutostartLoginItems::forCurrentUser();
    platform::FakePermissionProbe probe;
    platform::FakeSettingsPanelOpener panels;
    platform::ManualScheduler scheduler;
    platform::FakeDisplays displays;
    UsageDashboardService dashboard(config.filePath(QStringLiteral("usage-stats.json")));
    // There is no user hash closure here. The two switches under test do not depend on it.
    const SettingsServices services{defaults, dashboard, displays, nullptr,
                                    delivery::PermissionService::Platform{probe, panels, loginItems, scheduler}};
    {
      // The inner block destroys this pane before the files are read, so whatever is found there
      // does not depend on a living pane.
      GeneralSettingsView pane(services, nullptr, nullptr);
      pane.findChild<QCheckBox*>(QStringLiteral("LaunchAtLoginToggle"))->click();
      pane.findChild<QCheckBox*>(QStringLiteral("ShowSettingsOnStartupToggle"))->click();
    }
    // Forces pending changes out to the file. The second store below reads that file, not the
    // memory of the first.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_TRUE(QFile::exists(config.filePath(QStringLiteral("autostart/com.sorvane-dictation.desktop"))));
    platform::FileUserDefaults reread(platform::FileUserDefaults::defaultFilePath());
    EXPECT_EQ(reread.object(QString::fromLatin1(SettingsKey::showSettingsPanelOnStartup)), QVariant(false));

    GeneralSettingsView reopened(services, nullptr, nullptr);
    EXPECT_TRUE(reopened.findChild<QCheckBox*>(QStringLiteral("LaunchAtLoginToggle"))->isChecked());
    EXPECT_FALSE(reopened.findChild<QCheckBox*>(QStringLiteral("ShowSettingsOnStartupToggle"))->isChecked());
    // The entry exists, so the same switch now starts on and the click must delete the autostart
    // file.
    reopened.findChild<QCheckBox*>(QStringLiteral("LaunchAtLoginToggle"))->click();
    EXPECT_FALSE(QFile::exists(config.filePath(QStringLiteral("autostart/com.sorvane-dictation.desktop"))));
  }
  // qgetenv returns a null array for a variable that was not set. One that was set but empty is
  // not null and is put back as empty.
  if (savedConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", savedConfig);
}

}  // namespace
}  // namespace sorvane
